/*
 * Builds a set of base curves for a sweep from n section curves: each section becomes a profile of
 * NURBS forms, and forms of equal index are made compatible across the profiles. One creator makes
 * the profiles straight from the curves and then homogenises their forms. The other packs its
 * arguments into a SetRequest and takes one of two routes: a converter per section, with the forms
 * matched afterwards and end conditions attached, or one converter for the sections together. Both
 * creators end in MakeSet, which moves the profiles into the set that the caller receives.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/model_extent.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "sweep/input/base_curves/set_of_base_curves.h"

namespace galvorn {

namespace {

// Profiles are disposed of through Remove, not delete, so a profile pointer must not go into a
// unique_ptr with the default deleter.
struct ProfileRemover {
  void operator()(QelFrFProfile* profile) const { Remove(profile); }
};
using ProfilePtr = std::unique_ptr<QelFrFProfile, ProfileRemover>;
using FormList = std::unique_ptr<QelListPtrQelFrFNurbsMultiForm>;

[[noreturn]] void RaiseMissingForBaseCurves(const char* what) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFSetOfBaseCurves", what);
}

/// The profiles of a set take the configuration from the deployment level on.
void DeployConfiguration(QelFrFObject& object, QelSoftwareConfiguration* configuration) {
  if (GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4)
    object.SetSoftwareConfiguration(configuration);
}

// The pointers are borrowed; the unique_ptrs keep the ownership until MakeSet releases them.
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
  // Released only once the set exists: if its construction throws, the unique_ptrs still hold the
  // profiles and remove them.
  for (ProfilePtr& profile : profiles) profile.release();
  return set.release();
}

/// The forms of index f of each list, and of the condition sets.
std::vector<QelFrFNurbsMultiForm*> FormsAt(const std::vector<FormList>& lists,
                                           EndConditions& conditions, int f) {
  std::vector<QelFrFNurbsMultiForm*> forms;
  // The form lists count from 1, the condition sets from 0. The sections come first and in order,
  // so forms[referenceProfile] is the form of the reference section; condition forms follow them.
  for (const FormList& list : lists) forms.push_back((*list)[f + 1]);
  for (ConditionForms* set : {&conditions.startForms, &conditions.endForms})
    if (!set->empty()) forms.push_back((*set)[f].get());
  return forms;
}

/// Deletes the forms that the lists hold, for a failure before the profiles take them.
void DeleteListForms(std::vector<FormList>& lists) {
  // A slot whose list was moved out for a profile is null and is skipped, so the forms that the
  // profile took are not deleted here as well.
  for (FormList& list : lists)
    if (list)
      for (QelFrFNurbsMultiForm* form : *list) delete form;
}

}  // namespace

// The creator without orientations or end conditions. The profiles hold their forms from the
// start, so homogenising works in place on pointers obtained from them, and an exception before
// MakeSet removes the profiles through their unique_ptrs.
QelFrFSetOfBaseCurves* CreateSetOfBaseCurves(QelFrFObject& model, int n,
                                             QelFrFCompositeCurve** curves, int referenceProfile,
                                             double maxDeviation) {
  QelRequireFinite(maxDeviation, "maxDeviation", QelInputErrorClass::kOperator);
  QelSoftwareConfiguration* configuration = model.GetSoftwareConfiguration();
  QelGeoFactory* factory = model.GetFactory(1);
  if (!curves || n < 1) RaiseMissingForBaseCurves("QelFrFCompositeCurve");
  if (!factory) RaiseMissingForBaseCurves("QelGeoFactory");
  RequireChainsWithin(n, curves, factory->GetInfiniteLength(), "Profiles");
  // If the model has no configuration, that of the first curve serves from here on, for the
  // profiles and for the set.
  if (!configuration && curves[0]) configuration = curves[0]->GetSoftwareConfiguration();
  // Below this level the profiles are created without a configuration; DeployConfiguration may
  // still give them one afterwards, under its own level key.
  QelSoftwareConfiguration* profileConfiguration =
      GetVyrLevel(configuration, "CreateFrFSetOfBaseCurves") >=
              QelVyrVersionLevel_Sweep_XScaleStep20
          ? configuration
          : nullptr;

  std::vector<ProfilePtr> profiles;
  for (int i = 0; i < n; ++i) {
    profiles.emplace_back(
        CreateProfile(factory, profileConfiguration, curves[i], maxDeviation, -1));
    DeployConfiguration(*profiles.back(), configuration);
  }
  if (n > 1) {
    // Forms are paired by index, so the counts must agree: a profile with 3 forms beside a first
    // one with 2 is rejected before any form has been changed.
    const int formCount = profiles.front()->GetNumberOfForms();
    for (const ProfilePtr& profile : profiles)
      if (profile->GetNumberOfForms() != formCount) {
        QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Profiles",
                             QelDescribeValue("a profile has %d forms, the first %d",
                                              profile->GetNumberOfForms(), formCount));
      }
    // An index outside 0 to n - 1, such as -1, means that no section is the reference, and
    // HomogeniseForms gets a null pointer for it.
    const bool hasReference = referenceProfile >= 0 && referenceProfile < n;
    for (int f = 0; f < formCount; ++f) {
      std::vector<QelFrFNurbsMultiForm*> forms;
      for (const ProfilePtr& profile : profiles) forms.push_back(profile->GetMultiForm(f));
      HomogeniseForms(forms, hasReference ? forms[referenceProfile] : nullptr, 0.0);
    }
    // Homogenising changes forms that the profiles already hold, so the control points are counted
    // again once the last form index is done.
    for (const ProfilePtr& profile : profiles) profile->RecountControlPoints();
  }
  QelFrFSetOfBaseCurves* set = MakeSet(factory, configuration, profiles, 0);
  DeployConfiguration(*set, configuration);
  return set;
}

namespace {

/// The end conditions as the caller gives them.
struct EndConditionInput {
  int startMode = 0;
  int endMode = 0;
  const QelMathVector* startDirection = nullptr;
  const QelMathVector* endDirection = nullptr;
  QelFrFNurbsMultiForm** startForms = nullptr;
  QelFrFNurbsMultiForm** endForms = nullptr;
};

/// What the creator with orientations and end conditions works on.
struct SetRequest {
  QelGeoFactory* factory = nullptr;
  QelSoftwareConfiguration* configuration = nullptr;
  int n = 0;
  QelFrFCompositeCurve** curves = nullptr;
  int* orientations = nullptr;
  int referenceProfile = -1;
  int closed = 0;
  int level = 0;   ///< under the key "CreateFrFSetOfBaseCurves"
  double r = 0.0;  ///< the resolution
  QelSectionDeviations deviations;

  /// The largest deviation asked of section i's conversion, 0 for the converter's own.
  double DeviationOf(int i) const {
    // Zero and negative bounds mean not set. With all = 0.01, first = 0.001 and last = 0, section
    // 0 gets 0.001 and the others 0.01. A single section is both first and last, so it takes the
    // smallest positive one of the three.
    double least = 0.0;
    const auto take = [&least](double bound) {
      if (bound > 0.0 && (least == 0.0 || bound < least)) least = bound;
    };
    take(deviations.all);
    if (i == 0) take(deviations.first);
    if (i == n - 1) take(deviations.last);
    return least;
  }

  bool HasReference() const { return referenceProfile >= 0 && referenceProfile < n; }
};

/// The converters of the sections and their form lists. The forms still in a list are deleted
/// with it; a profile that takes a list empties its slot.
struct SectionForms {
  SectionForms() = default;
  // Copying is ruled out because two holders would delete the same forms.
  SectionForms(const SectionForms&) = delete;
  SectionForms& operator=(const SectionForms&) = delete;
  ~SectionForms() { DeleteListForms(lists); }

  std::vector<std::unique_ptr<QelConvertCcvToNurbs>> converters;
  std::vector<FormList> lists;
};

/// One converter per section, run with the options of the set, and its form list.
void ConvertSections(const SetRequest& request, bool sideContinuity, SectionForms& sections) {
  // Converters and lists are stored in sections as they arise, so when section i raises, the lists
  // of the sections before it are cleaned up by the destructor of SectionForms.
  for (int i = 0; i < request.n; ++i) {
    if (!request.curves[i]) RaiseMissingForBaseCurves("QelFrFCompositeCurve");
    sections.converters.push_back(
        std::make_unique<QelConvertCcvToNurbs>(request.factory, request.curves[i]));
    QelConvertCcvToNurbs& converter = *sections.converters.back();
    converter.SetRationalAllowed(0);
    converter.SetInternalMinLength(request.r);
    converter.SetOutputDimension(-3);
    converter.SetCcvOrientation(request.orientations[i]);
    if (sideContinuity) converter.SetSideContinuity(2);
    // Without a positive bound the call is left out, and the converter keeps its own deviation.
    if (request.DeviationOf(i) > 0.0) converter.SetMaxDeviation(request.DeviationOf(i));
    converter.Run();
    sections.lists.emplace_back(converter.GetListOfNurbsMultiForm());
    if (!sections.lists.back()) RaiseMissingForBaseCurves("QelFrFCompositeCurve");
  }
}

/// Homogenises the forms of each index of the sections with the condition forms of that index.
void HomogeniseSections(const SetRequest& request, SectionForms& sections,
                        EndConditions& conditions, int formCount) {
  for (int f = 0; f < formCount; ++f) {
    std::vector<QelFrFNurbsMultiForm*> forms = FormsAt(sections.lists, conditions, f);
    const QelFrFNurbsMultiForm* reference =
        request.HasReference() ? forms[request.referenceProfile] : nullptr;
    // A zero result is raised as an input error. The section forms are still in their lists at
    // this point, so they are deleted along with them.
    if (!HomogeniseForms(forms, reference, request.r))
      throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFSetOfBaseCurves");
  }
}

/// One converter per section, the forms of equal index made compatible with each other and with
/// the condition forms, which go to the first and the last profile.
QelFrFSetOfBaseCurves* ConvertEachSection(const SetRequest& request, const EndConditionInput& input,
                                          bool sideContinuity) {
  SectionForms sections;
  ConvertSections(request, sideContinuity, sections);
  const int formCount = sections.lists.front()->Size();
  // HomogeniseSections and the condition forms go by form index, so each section must have as many
  // forms as the first.
  for (const FormList& list : sections.lists)
    if (list->Size() != formCount) {
      QelRaiseInvalidValue(
          QelInputErrorClass::kOperator, "Profiles",
          QelDescribeValue("a section has %d forms, the first %d", list->Size(), formCount));
    }
  // Gathered before the homogenising, because the condition forms of index f take part in it with
  // the section forms of index f, and are attached to the profiles only afterwards.
  EndConditions conditions = GatherEndConditions(
      request.n, formCount, input.startMode, input.endMode, input.startDirection,
      input.endDirection, input.startForms, input.endForms, true);
  RequireFiniteConditionForms(conditions);
  // A single section without end conditions has nothing to be matched with, so its forms stay as
  // converted.
  if (request.n > 1 || conditions.Count() > 0)
    HomogeniseSections(request, sections, conditions, formCount);

  std::vector<ProfilePtr> profiles;
  for (int i = 0; i < request.n; ++i) {
    // Moving the list out empties the slot, so the destructor of sections no longer reaches these
    // forms. The list object ends with this iteration, while its forms live on in the profile.
    const FormList list = std::move(sections.lists[i]);
    profiles.emplace_back(CreateProfile(request.factory, nullptr, request.curves[i], list.get()));
    DeployConfiguration(*profiles.back(), request.configuration);
  }
  // With one section both pointers name the same profile, which then receives the start and the
  // end conditions.
  auto* first = dynamic_cast<QelFrFProfileCx2*>(profiles.front().get());
  auto* last = dynamic_cast<QelFrFProfileCx2*>(profiles.back().get());
  AttachEndConditions(conditions, first, last, formCount, false);
  // The reference profile takes over its converter, hence the release; the other converters are
  // destroyed with sections on return.
  if (request.HasReference())
    dynamic_cast<QelFrFProfileCx2*>(profiles[request.referenceProfile].get())
        ->SetConverter(sections.converters[request.referenceProfile].release());
  // A lone section is not marked here, even if end conditions led it through HomogeniseSections.
  // ConvertJointly, by contrast, marks its profiles for any n.
  if (request.n > 1)
    for (const ProfilePtr& profile : profiles)
      dynamic_cast<QelFrFProfileCx2*>(profile.get())->SetFormsReparametrised();
  QelFrFSetOfBaseCurves* set =
      MakeSet(request.factory, request.configuration, profiles, request.closed);
  set->SetOrientations(request.orientations);
  return set;
}

/// The chains whose deviation is bounded below the joint tolerance are fitted within that bound.
/// Only without smoothing: a smoothed chain is moved by its tolerance less what its fitting
/// deviates, which a bound below the resolution would make negative.
void BoundChainTolerances(const SetRequest& request, double jointTolerance,
                          QelConvertMultiCcvToNurbs& converter) {
  for (int i = 0; i < request.n; ++i) {
    const double bound = request.DeviationOf(i);
    // Sections count from 0, the converter's chains from 1. A bound at or above the joint
    // tolerance is left out, as the joint tolerance is already at least as tight.
    if (bound > 0.0 && bound < jointTolerance) converter.SetTolerance(bound, i + 1);
  }
}

/// All sections converted together within the tolerance, or the bound of a section below it; no
/// end condition applies.
QelFrFSetOfBaseCurves* ConvertJointly(const SetRequest& request, double tolerance,
                                      bool sideContinuity) {
  // Example with a resolution of 0.001: tolerance 0 gives a joint tolerance of 0.001, no
  // smoothing, an internal minimum length of 0.01, and applies the section bounds. Tolerance 0.01
  // turns smoothing on, gives a minimum length of 0.1 and leaves the section bounds unused.
  const double jointTolerance = tolerance > 0 ? tolerance : request.r;
  std::unique_ptr<QelError> error;
  auto converter = std::make_unique<QelConvertMultiCcvToNurbs>(
      request.factory,
      request.level >= QelVyrVersionLevel_Sweep_XScaleStep4 ? request.configuration : nullptr,
      request.n, request.curves, request.orientations, request.referenceProfile, jointTolerance,
      error);
  // The constructor reports failure through error, so this test must come before the converter is
  // used. The converter is destroyed first, then the error is thrown.
  if (error) {
    converter.reset();
    error->Throw();
  }
  if (sideContinuity) converter->SetSideContinuity(2);
  if (jointTolerance > request.r) converter->SetSmoothOption(1);
  converter->SetRationalAllowed(0);
  converter->SetInternalMinLength(10 * jointTolerance);
  if (jointTolerance <= request.r) BoundChainTolerances(request, jointTolerance, *converter);
  converter->Run();

  // On this route the profiles get the configuration at creation, by the level read in the
  // creator; ConvertEachSection creates them without one and calls DeployConfiguration.
  QelSoftwareConfiguration* profileConfiguration =
      request.level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
          ? request.configuration
          : nullptr;
  std::vector<ProfilePtr> profiles;
  for (int i = 0; i < request.n; ++i) {
    // Results count from 1. The list object ends with this iteration and its forms are not deleted
    // here, so from CreateProfile on they belong to the profile.
    FormList list(converter->GetResult(i + 1));
    if (!list) RaiseMissingForBaseCurves("QelFrFCompositeCurve");
    profiles.emplace_back(
        CreateProfile(request.factory, profileConfiguration, request.curves[i], list.get()));
    dynamic_cast<QelFrFProfileCx2*>(profiles.back().get())->PreDeformG0();
  }
  for (const ProfilePtr& profile : profiles)
    dynamic_cast<QelFrFProfileCx2*>(profile.get())->SetFormsReparametrised();
  QelFrFSetOfBaseCurves* set =
      MakeSet(request.factory, request.configuration, profiles, request.closed);
  set->SetOrientations(request.orientations);
  return set;
}

}  // namespace

// The creator with orientations and end conditions. It does not fall back on the first curve's
// configuration. The tolerance counts only with multiConversion, the end modes, directions and
// forms only without it.
QelFrFSetOfBaseCurves* CreateSetOfBaseCurves(
    QelFrFObject& model, int n, QelFrFCompositeCurve** curves, int* orientations, int startMode,
    int endMode, QelMathVector* startDirection, QelMathVector* endDirection,
    QelFrFNurbsMultiForm** startForms, QelFrFNurbsMultiForm** endForms, int referenceProfile,
    int closed, unsigned char multiConversion, double tolerance, unsigned char sideContinuity,
    const QelSectionDeviations* deviations) {
  SetRequest request;
  request.configuration = model.GetSoftwareConfiguration();
  request.factory = model.GetFactory(1);
  if (!curves || n < 1) RaiseMissingForBaseCurves("QelFrFCompositeCurve");
  if (!request.factory) RaiseMissingForBaseCurves("QelGeoFactory");
  if (!orientations) RaiseMissingForBaseCurves("Orientations");
  RequireChainsWithin(n, curves, request.factory->GetInfiniteLength(), "Profiles");
  request.n = n;
  request.curves = curves;
  request.orientations = orientations;
  request.referenceProfile = referenceProfile;
  request.closed = closed;
  request.level = GetVyrLevel(request.configuration, "CreateFrFSetOfBaseCurves");
  request.r = request.factory->GetResolution(0);
  if (deviations) {
    // A NaN would fail the comparisons in DeviationOf and be dropped without notice, so it is
    // rejected here. Zero and negative bounds pass and mean not set.
    for (const double bound : {deviations->all, deviations->first, deviations->last})
      QelRequireFinite(bound, "deviations", QelInputErrorClass::kOperator);
    request.deviations = *deviations;
  }

  const EndConditionInput conditions{startMode,    endMode,    startDirection,
                                     endDirection, startForms, endForms};
  QelFrFSetOfBaseCurves* set = multiConversion
                                   ? ConvertJointly(request, tolerance, sideContinuity != 0)
                                   : ConvertEachSection(request, conditions, sideContinuity != 0);
  DeployConfiguration(*set, request.configuration);
  return set;
}

}  // namespace galvorn
