#include <memory>
#include <vector>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "sweep/input/base_curves/set_of_base_curves.h"

namespace galvorn {

namespace {

struct ProfileRemover {
  void operator()(QelFrFProfile* profile) const { Remove(profile); }
};
using ProfilePtr = std::unique_ptr<QelFrFProfile, ProfileRemover>;
using FormList = std::unique_ptr<QelListPtrQelFrFNurbsMultiForm>;

[[noreturn]] void RaiseMissing(const char* what) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFSetOfBaseCurves", what);
}

/// The profiles of a set take the configuration from the deployment level on.
void DeployConfiguration(QelFrFObject& object, QelSoftwareConfiguration* configuration) {
  if (GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4)
    object.SetSoftwareConfiguration(configuration);
}

std::vector<QelFrFProfile*> Raw(const std::vector<ProfilePtr>& profiles) {
  std::vector<QelFrFProfile*> raw;
  for (const ProfilePtr& profile : profiles) raw.push_back(profile.get());
  return raw;
}

/// The set that owns the profiles; it stores them as they are.
QelFrFSetOfBaseCurves* MakeSet(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               std::vector<ProfilePtr>& profiles, int closed) {
  QelFrFObject model(factory, configuration);
  std::vector<QelFrFProfile*> raw = Raw(profiles);
  auto set = std::make_unique<QelFrFSetOfBaseCurvesCx2>(model, static_cast<int>(raw.size()),
                                                        raw.data(), true, closed);
  for (ProfilePtr& profile : profiles) profile.release();
  return set.release();
}

/// The forms of index f of each list, and of the condition sets.
std::vector<QelFrFNurbsMultiForm*> FormsAt(const std::vector<FormList>& lists,
                                           EndConditions& conditions, int f) {
  std::vector<QelFrFNurbsMultiForm*> forms;
  for (const FormList& list : lists) forms.push_back((*list)[f + 1]);
  for (ConditionForms* set : {&conditions.startForms, &conditions.endForms})
    if (!set->empty()) forms.push_back((*set)[f].get());
  return forms;
}

/// Deletes the forms that the lists hold, for a failure before the profiles take them.
void DeleteListForms(std::vector<FormList>& lists) {
  for (FormList& list : lists)
    if (list)
      for (QelFrFNurbsMultiForm* form : *list) delete form;
}

}  // namespace

QelFrFSetOfBaseCurves* CreateSetOfBaseCurves(QelFrFObject& model, int n,
                                             QelFrFCompositeCurve** curves, int referenceProfile) {
  QelSoftwareConfiguration* configuration = model.GetSoftwareConfiguration();
  QelGeoFactory* factory = model.GetFactory(1);
  if (!curves || n < 1) RaiseMissing("QelFrFCompositeCurve");
  if (!factory) RaiseMissing("QelGeoFactory");
  if (!configuration && curves[0]) configuration = curves[0]->GetSoftwareConfiguration();
  QelSoftwareConfiguration* profileConfiguration =
      GetVyrLevel(configuration, "CreateFrFSetOfBaseCurves") >=
              QelVyrVersionLevel_Sweep_XScaleStep20
          ? configuration
          : nullptr;

  std::vector<ProfilePtr> profiles;
  for (int i = 0; i < n; ++i) {
    profiles.emplace_back(CreateProfile(factory, profileConfiguration, curves[i], 0.0, -1));
    DeployConfiguration(*profiles.back(), configuration);
  }
  if (n > 1) {
    const int formCount = profiles.front()->GetNumberOfForms();
    for (const ProfilePtr& profile : profiles)
      if (profile->GetNumberOfForms() != formCount)
        throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "Profiles");
    const bool hasReference = referenceProfile >= 0 && referenceProfile < n;
    for (int f = 0; f < formCount; ++f) {
      std::vector<QelFrFNurbsMultiForm*> forms;
      for (const ProfilePtr& profile : profiles) forms.push_back(profile->GetMultiForm(f));
      HomogeniseForms(forms, hasReference ? forms[referenceProfile] : nullptr, 0.0);
    }
    for (const ProfilePtr& profile : profiles) profile->RecountControlPoints();
  }
  QelFrFSetOfBaseCurves* set = MakeSet(factory, configuration, profiles, 0);
  DeployConfiguration(*set, configuration);
  return set;
}

QelFrFSetOfBaseCurves* CreateSetOfBaseCurves(
    QelFrFObject& model, int n, QelFrFCompositeCurve** curves, int* orientations, int startMode,
    int endMode, QelMathVector* startDirection, QelMathVector* endDirection,
    QelFrFNurbsMultiForm** startForms, QelFrFNurbsMultiForm** endForms, int referenceProfile,
    int closed, unsigned char multiConversion, double tolerance, unsigned char sideContinuity) {
  QelSoftwareConfiguration* configuration = model.GetSoftwareConfiguration();
  QelGeoFactory* factory = model.GetFactory(1);
  if (!curves || n < 1) RaiseMissing("QelFrFCompositeCurve");
  if (!factory) RaiseMissing("QelGeoFactory");
  if (!orientations) RaiseMissing("Orientations");
  const int level = GetVyrLevel(configuration, "CreateFrFSetOfBaseCurves");
  const double r = factory->GetResolution(0);

  if (!multiConversion) {
    std::vector<std::unique_ptr<QelConvertCcvToNurbs>> converters;
    std::vector<FormList> lists;
    for (int i = 0; i < n; ++i) {
      if (!curves[i]) {
        DeleteListForms(lists);
        RaiseMissing("QelFrFCompositeCurve");
      }
      converters.push_back(std::make_unique<QelConvertCcvToNurbs>(factory, curves[i]));
      QelConvertCcvToNurbs& converter = *converters.back();
      converter.SetRationalAllowed(0);
      converter.SetInternalMinLength(r);
      converter.SetOutputDimension(-3);
      converter.SetCcvOrientation(orientations[i]);
      if (sideContinuity) converter.SetSideContinuity(2);
      try {
        converter.Run();
      } catch (const QelError&) {
        DeleteListForms(lists);
        throw;
      }
      lists.emplace_back(converter.GetListOfNurbsMultiForm());
      if (!lists.back()) {
        DeleteListForms(lists);
        RaiseMissing("QelFrFCompositeCurve");
      }
    }
    const int formCount = lists.front()->Size();
    for (const FormList& list : lists)
      if (list->Size() != formCount) {
        DeleteListForms(lists);
        throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "Profiles");
      }
    EndConditions conditions = GatherEndConditions(n, formCount, startMode, endMode, startDirection,
                                                   endDirection, startForms, endForms, true);
    if (n > 1 || conditions.Count() > 0) {
      const bool hasReference = referenceProfile >= 0 && referenceProfile < n;
      for (int f = 0; f < formCount; ++f) {
        std::vector<QelFrFNurbsMultiForm*> forms = FormsAt(lists, conditions, f);
        if (!HomogeniseForms(forms, hasReference ? forms[referenceProfile] : nullptr, r)) {
          DeleteListForms(lists);
          throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFSetOfBaseCurves");
        }
      }
    }
    // The profiles take the forms, one list each.
    std::vector<ProfilePtr> profiles;
    for (int i = 0; i < n; ++i) {
      FormList list = std::move(lists[i]);
      profiles.emplace_back(CreateProfile(factory, nullptr, curves[i], list.get()));
      DeployConfiguration(*profiles.back(), configuration);
    }
    auto* first = dynamic_cast<QelFrFProfileCx2*>(profiles.front().get());
    auto* last = dynamic_cast<QelFrFProfileCx2*>(profiles.back().get());
    AttachEndConditions(conditions, first, last, formCount, false);
    if (referenceProfile >= 0 && referenceProfile < n)
      dynamic_cast<QelFrFProfileCx2*>(profiles[referenceProfile].get())
          ->SetConverter(converters[referenceProfile].release());
    if (n > 1)
      for (const ProfilePtr& profile : profiles)
        dynamic_cast<QelFrFProfileCx2*>(profile.get())->SetFormsReparametrised();
    QelFrFSetOfBaseCurves* set = MakeSet(factory, configuration, profiles, closed);
    set->SetOrientations(orientations);
    DeployConfiguration(*set, configuration);
    return set;
  }

  // One joint conversion of all chains.
  const double jointTolerance = tolerance > 0 ? tolerance : r;
  std::unique_ptr<QelError> error;
  auto converter = std::make_unique<QelConvertMultiCcvToNurbs>(
      factory, level >= QelVyrVersionLevel_Sweep_XScaleStep4 ? configuration : nullptr, n, curves,
      orientations, referenceProfile, jointTolerance, error);
  if (error) {
    converter.reset();
    error->Throw();
  }
  if (sideContinuity) converter->SetSideContinuity(2);
  if (jointTolerance > r) converter->SetSmoothOption(1);
  converter->SetRationalAllowed(0);
  converter->SetInternalMinLength(10 * jointTolerance);
  converter->Run();
  QelSoftwareConfiguration* profileConfiguration =
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4 ? configuration : nullptr;
  std::vector<ProfilePtr> profiles;
  for (int i = 0; i < n; ++i) {
    FormList list(converter->GetResult(i + 1));
    if (!list) RaiseMissing("QelFrFCompositeCurve");
    profiles.emplace_back(CreateProfile(factory, profileConfiguration, curves[i], list.get()));
    dynamic_cast<QelFrFProfileCx2*>(profiles.back().get())->PreDeformG0();
  }
  for (const ProfilePtr& profile : profiles)
    dynamic_cast<QelFrFProfileCx2*>(profile.get())->SetFormsReparametrised();
  QelFrFSetOfBaseCurves* set = MakeSet(factory, configuration, profiles, closed);
  set->SetOrientations(orientations);
  DeployConfiguration(*set, configuration);
  return set;
}

}  // namespace galvorn
