/*
 * Builds explicit profiles from an array of curves, from a composite curve with either a deviation
 * or ready-made forms, or from an existing profile. Bad input ends in an exception that names the
 * operator and the argument, and the result is a raw pointer the caller receives. The curve array
 * takes the longest path: each curve is converted to NURBS, the profile is built on the
 * conversions, and the caller's curves are then put back.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"

namespace galvorn {

namespace {

// Since this never returns, code after a check can use the pointer without a further branch.
[[noreturn]] void RaiseMissing(const char* first, const char* second = nullptr) {
  if (second) throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, first, second);
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, first);
}

/// The exact NURBS form of a curve, in the factory. It may be the curve itself.
QelNurbsCurve* ExtractNurbs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelCurve* curve) {
  std::unique_ptr<QelExtractNurbsCurve> extraction(
      QelCreateExtractNurbsCurveCx2(factory, configuration, curve, QelSkillAdvanced));
  if (!extraction) {
    QelVyrnull();
    return nullptr;
  }
  extraction->SetMaxLimits(curve->GetLimits());
  QelNurbsCrvSpecs* specs = extraction->GetNurbsCrvSpecs();
  if (!specs) {
    QelVyrnull();
    return nullptr;
  }
  specs->SetSupportDimension(3);
  // A circular arc has no exact polynomial form, so an exact conversion needs rational curves.
  specs->SetRationalAbility(1);
  specs->SetParameterizationOption(QelParameterizationOption(1));
  // Asked once the specs are set and before Run. A refusal throws, whereas a missing extraction or
  // missing specs returns null, which CreateProfile passes on as its own null result.
  if (!extraction->IsConvertible()) RaiseMissing("CreateFrFProfile", "ConvertCrvToNurbsCrv");
  extraction->Run();
  QelNurbsCurve* nurbs = extraction->GetNurbsCurve();
  if (!nurbs) RaiseMissing("CreateFrFProfile", "ConvertCrvToNurbsCrv");
  return nurbs;
}

}  // namespace

QelFrFProfile* CreateProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                             QelCurve** curves, QelMathAxis* axis) {
  if (!factory || !curves) RaiseMissing("CreateFrFProfile", "QelCurve");
  // The intermediate curves leave the factory on every path; those that are the caller's own
  // curves stay.
  std::vector<QelTemporary<QelNurbsCurve>> made;
  std::vector<QelCurve*> nurbs;
  for (int i = 0; i < n; ++i) {
    if (!curves[i]) RaiseMissing("CreateFrFProfile", "QelCurve");
    QelNurbsCurve* converted = ExtractNurbs(factory, configuration, curves[i]);
    if (!converted) return nullptr;
    nurbs.push_back(converted);
    // If only the second of three curves comes back as itself, nurbs holds three entries and made
    // holds two.
    if (converted != curves[i]) made.emplace_back(converted);
  }
  std::unique_ptr<QelFrFProfileCx2> profile;
  try {
    profile = std::make_unique<QelFrFProfileCx2>(factory, configuration, n, nurbs.data(), axis);
  } catch (const QelVyrNullError&) {
    // Only the null error is translated; other exceptions pass through unchanged.
    RaiseMissing("QelFrFProfile");
  }
  // Runs while the temporaries still exist, as made is destroyed only on leaving the function.
  // Until release, a throw here also deletes the profile.
  profile->RestoreInputCurves(curves, n);
  return profile.release();
}

QelFrFProfile* CreateProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelFrFCompositeCurve* chain, double maxDeviation, int sideContinuity) {
  if (!chain) RaiseMissing("CreateFrFProfile", "QelFrFCompositeCurve");
  QelRequireFinite(maxDeviation, "maxDeviation", QelInputErrorClass::kOperator);
  return new QelFrFProfileCx2(factory, configuration, chain, maxDeviation, sideContinuity);
}

QelFrFProfile* CreateProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelFrFCompositeCurve* chain, QelListPtrQelFrFNurbsMultiForm* forms) {
  // A null list of forms is reported under the same name as a null chain.
  if (!chain || !forms) RaiseMissing("CreateFrFProfile", "QelFrFCompositeCurve");
  // Before the profile takes the forms: refused, they stay the caller's.
  for (const QelFrFNurbsMultiForm* form : *forms) {
    // Null entries are skipped here and stay in the list given to the profile.
    if (form) QelRequireFiniteForms(*form, "forms", QelInputErrorClass::kOperator);
  }
  return new QelFrFProfileCx2(factory, configuration, chain, forms);
}

QelFrFProfile* CreateProfile(const QelFrFProfile* source) {
  // The cast yields null for a null source as well as for another kind of profile, so both raise
  // the same error.
  const auto* explicitSource = dynamic_cast<const QelFrFProfileCx2*>(source);
  if (!explicitSource) RaiseMissing("CreateFrFProfile", "QelFrFProfile");
  return new QelFrFProfileCx2(*explicitSource);
}

}  // namespace galvorn
