/*
 * Keeps the ordered profiles of a sweep and makes them fit for lofting: the forms with the same
 * index in all profiles get one knot vector and one number of poles. End conditions pass through
 * three steps: GatherEndConditions takes over the caller's forms, HomogeniseForms aligns them with
 * the profiles, and AttachEndConditions hands them to the first and last profile. The order
 * matters, because a condition form can be attached only once it matches the form it belongs to.
 * Orientations run parallel to the profiles, so insertion and sorting change both lists together.
 * Operations that change poles end by having the profiles recount their control points.
 */
#include "sweep/input/base_curves/set_of_base_curves.h"

#include <algorithm>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"

namespace galvorn {

// ---- Shared by the set and its creators ----

namespace {

// From here the forms belong to the returned set, so an exception or early return deletes them.
// Entry f stays at index f, which is how SetEndConditions pairs it with form f of the profiles.
ConditionForms Take(QelFrFNurbsMultiForm** forms, int count) {
  ConditionForms taken;
  for (int f = 0; f < count; ++f) taken.emplace_back(forms[f]);
  return taken;
}

// The reverse of Take: the pointers leave their owners without being deleted, and the emptied set
// no longer counts as a condition. The caller has to pass them on to a new owner at once.
std::vector<QelFrFNurbsMultiForm*> Release(ConditionForms& forms) {
  std::vector<QelFrFNurbsMultiForm*> released;
  for (auto& form : forms) released.push_back(form.release());
  forms.clear();
  return released;
}

}  // namespace

void RequireFiniteConditionForms(const EndConditions& conditions) {
  for (const ConditionForms* set : {&conditions.startForms, &conditions.endForms}) {
    for (const std::unique_ptr<QelFrFNurbsMultiForm>& form : *set) {
      if (form) QelRequireFiniteForms(*form, "condition forms", QelInputErrorClass::kOperator);
    }
  }
}

EndConditions GatherEndConditions(int profileCount, int formCount, int startMode, int endMode,
                                  const QelMathVector* startDirection,
                                  const QelMathVector* endDirection,
                                  QelFrFNurbsMultiForm** startForms,
                                  QelFrFNurbsMultiForm** endForms, bool singleProfileEndAllowed) {
  EndConditions conditions;
  conditions.startMode = startMode;
  conditions.endMode = endMode;
  conditions.startDirection = startDirection;
  conditions.endDirection = endDirection;
  // A direction wins over forms, and mode 0 switches the condition off. Forms are taken over only
  // where this flag holds; otherwise the array is not touched.
  const bool startAsForms = startMode != 0 && !startDirection && startForms;
  const bool endAsForms = endMode != 0 && !endDirection && endForms;
  if (startAsForms) conditions.startForms = Take(startForms, formCount);
  if (endAsForms) conditions.endForms = Take(endForms, formCount);
  // With one profile, start and end conditions would land on the same object. End forms given
  // alone are kept if allowed, since AttachEndConditions falls back to them when the start set is
  // empty.
  if (profileCount == 1 && endAsForms) {
    if (!singleProfileEndAllowed) {
      // The end condition cannot stay; with it goes the one set that there is room for.
      qelvyrerror();
      conditions.startForms.clear();
      conditions.endForms.clear();
    } else if (startAsForms) {
      conditions.endForms.clear();  // room for one set: the start forms, gathered first
    }
  }
  return conditions;
}

bool HomogeniseForms(const std::vector<QelFrFNurbsMultiForm*>& forms,
                     const QelFrFNurbsMultiForm* reference, double resolution) {
  // Without this return, the calls to front() below would read from an empty vector.
  if (forms.empty()) return true;
  QelFrFHomogenization homogenization(forms.data(), static_cast<int>(forms.size()));
  if (reference) homogenization.SetReferenceMultiForm(reference);
  if (resolution > 0) {
    // The merge tolerance is a part of the range of the form whose knots win.
    double low = 0, high = 0;
    (reference ? reference : forms.front())->GetLimits(low, high);
    // The tolerance is relative to the parameter range: a resolution of 0.001 on a range from 0 to
    // 10 gives 0.0001. An empty range would divide by zero, so there the tolerance is left as it
    // was.
    if (high - low > 0) homogenization.SetTolerance(resolution / (high - low));
  }
  homogenization.Compute(1);
  const int poles = forms.front()->GetNumberOfCPsByForm();
  // Merging close knots can leave the forms with different pole counts, so agreement with the
  // first form is tested rather than assumed. SetEndConditions turns a false answer into an
  // exception.
  return std::all_of(forms.begin(), forms.end(), [poles](const QelFrFNurbsMultiForm* form) {
    return form->GetNumberOfCPsByForm() == poles;
  });
}

void AttachEndConditions(EndConditions& conditions, QelFrFProfileCx2* first, QelFrFProfileCx2* last,
                         int formCount, bool useModes) {
  const auto asDoubles = [](const QelMathVector* direction, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = (*direction)[k];
  };
  // The family is 1 only for mode 2 with useModes set; any other combination gives 0.
  const int startFamily = useModes && conditions.startMode == 2 ? 1 : 0;
  const int endFamily = useModes && conditions.endMode == 2 ? 1 : 0;
  double direction[3];
  if (conditions.startMode != 0 && conditions.startDirection) {
    asDoubles(conditions.startDirection, direction);
    first->SetConstantDirection(direction, startFamily);
  }
  if (conditions.endMode != 0 && conditions.endDirection) {
    asDoubles(conditions.endDirection, direction);
    last->SetConstantDirection(direction, endFamily);
  }
  // One profile can hold a single set of direction forms, so the start set is preferred and the
  // larger of the two families applies. For example, start mode 1 and end mode 2 give the families
  // 0 and 1, and the forms are attached with 1.
  if (first == last) {
    ConditionForms& kept =
        conditions.startForms.empty() ? conditions.endForms : conditions.startForms;
    if (kept.empty()) return;
    // Ownership goes to the profile with this call. The local vector only carries the pointers and
    // may die afterwards.
    std::vector<QelFrFNurbsMultiForm*> forms = Release(kept);
    first->SetDirectionMultiForms(forms.data(), formCount, std::max(startFamily, endFamily));
    return;
  }
  if (!conditions.startForms.empty()) {
    std::vector<QelFrFNurbsMultiForm*> forms = Release(conditions.startForms);
    first->SetDirectionMultiForms(forms.data(), formCount, startFamily);
  }
  if (!conditions.endForms.empty()) {
    std::vector<QelFrFNurbsMultiForm*> forms = Release(conditions.endForms);
    last->SetDirectionMultiForms(forms.data(), formCount, endFamily);
  }
}

// ---- The set ----

QelFrFSetOfBaseCurvesCx2::QelFrFSetOfBaseCurvesCx2(QelFrFObject& model, int n,
                                                   QelFrFProfile** profiles, bool ownsProfiles,
                                                   int closed)
    : QelFrFSetOfBaseCurves(model), _Closed(closed) {
  for (int i = 0; i < n; ++i) InsertProfile(i, profiles[i]);
  // Set after the loop on purpose: with the flag already up, InsertProfile would store the result
  // of CreateProfile instead of the pointers given. Profiles inserted later do go through
  // CreateProfile when the set is an owner.
  _OwnsProfiles = ownsProfiles;
}

QelFrFSetOfBaseCurvesCx2::~QelFrFSetOfBaseCurvesCx2() {
  // Borrowed profiles stay with whoever supplied them.
  if (!_OwnsProfiles) return;
  for (QelFrFProfile*& profile : _Profiles) Remove(profile);
}

QelFrFProfile* QelFrFSetOfBaseCurvesCx2::GetProfile(int i) {
  if (i < 0 || i >= GetNumberOfProfiles()) {
    QelVyrnull();
    return nullptr;
  }
  return _Profiles[i];
}

void QelFrFSetOfBaseCurvesCx2::SetOrientations(const int* orientations) {
  if (!orientations) return;
  // The array must hold one entry per profile present now, since that many are read and copied. A
  // null array leaves the earlier orientations in place.
  _Orientations.assign(orientations, orientations + GetNumberOfProfiles());
}

int QelFrFSetOfBaseCurvesCx2::GetOrientation(int i) const {
  // The answer 0 means that no orientation is known for this index, whereas a profile inserted
  // into an oriented set gets 1.
  if (_Orientations.empty() || i < 0 || i >= static_cast<int>(_Orientations.size())) return 0;
  return _Orientations[i];
}

void QelFrFSetOfBaseCurvesCx2::SetProfileAxis(int i, const QelMathAxis* axis) {
  if (QelFrFProfile* profile = GetProfile(i)) profile->SetAxis(axis);
}

void QelFrFSetOfBaseCurvesCx2::InsertProfile(int index, QelFrFProfile* profile) {
  // An index equal to the number of profiles is valid and appends, which is what AddProfile relies
  // on.
  if (index < 0 || index > GetNumberOfProfiles()) return QelVyrnull();
  QelFrFProfile* stored = _OwnsProfiles ? CreateProfile(profile) : profile;
  _Profiles.insert(_Profiles.begin() + index, stored);
  // Keeps entry i of the orientations with profile i. An empty list stays empty, because it stands
  // for "not set" and not for a list of defaults.
  if (!_Orientations.empty()) _Orientations.insert(_Orientations.begin() + index, 1);
}

void QelFrFSetOfBaseCurvesCx2::AddProfile(QelFrFProfile* profile) {
  InsertProfile(GetNumberOfProfiles(), profile);
}

// The points are computed on demand and kept. The caller receives new copies that it has to
// delete, or null for an end without a fixed point.
void QelFrFSetOfBaseCurvesCx2::GetFixedPoints(QelMathPoint*& start, QelMathPoint*& end) {
  if (!_FixedPointsComputed && GetNumberOfProfiles() >= 2) {
    // Raised before the work, so that a result without fixed points is remembered too. With fewer
    // than two profiles the flag stays down, and a set that grows later is still computed.
    _FixedPointsComputed = true;
    std::vector<const QelFrFCompositeCurve*> chains;
    for (QelFrFProfile* profile : _Profiles) chains.push_back(profile->GetCompositeCurve());
    // A profile of plain curves shares no chain points: no fixed points.
    if (std::find(chains.begin(), chains.end(), nullptr) == chains.end()) {
      QelMathPoint* fixedStart = nullptr;
      QelMathPoint* fixedEnd = nullptr;
      ComputeFixedPoints(GetNumberOfProfiles(), chains.data(),
                         _Orientations.empty() ? nullptr : _Orientations.data(), fixedStart,
                         fixedEnd);
      // The set takes over the points that the computation returned, or null where it found none.
      _FixedStart.reset(fixedStart);
      _FixedEnd.reset(fixedEnd);
    }
  }
  start = _FixedStart ? new QelMathPoint(*_FixedStart) : nullptr;
  end = _FixedEnd ? new QelMathPoint(*_FixedEnd) : nullptr;
}

void QelFrFSetOfBaseCurvesCx2::SetEndConditions(int startMode, int endMode,
                                                const QelMathVector* startDirection,
                                                const QelMathVector* endDirection,
                                                QelFrFNurbsMultiForm** startForms,
                                                QelFrFNurbsMultiForm** endForms,
                                                int referenceProfile) {
  QelGeoFactory* factory = GetFactory();
  if (!factory || _Profiles.empty()) return QelVyrnull();
  // The first profile sets the number of forms for all: the loops below ask the other profiles and
  // the condition sets for the same indices.
  const int formCount = _Profiles.front()->GetNumberOfForms();
  const int profileCount = GetNumberOfProfiles();
  EndConditions conditions = GatherEndConditions(
      profileCount, formCount, startMode, endMode, startDirection, endDirection, startForms,
      endForms, GetVyrLevel() >= QelVyrVersionLevel_Loft_FirstOrLastRelimitationOnSingleProfile);
  // Before the forms are homogenised: a direction that is no number leaves the profiles as they
  // were, and the condition forms go with `conditions`.
  if (startMode != 0 && startDirection) {
    QelRequireFinite(*startDirection, "startDirection", QelInputErrorClass::kOperator);
  }
  if (endMode != 0 && endDirection) {
    QelRequireFinite(*endDirection, "endDirection", QelInputErrorClass::kOperator);
  }
  RequireFiniteConditionForms(conditions);

  // A single profile without condition forms has nothing to be aligned with, so its knots are left
  // alone.
  if (profileCount > 1 || conditions.Count() > 0) {
    const double resolution = factory->GetResolution(0);
    // An index outside the set, such as -1, means that there is no reference.
    const bool hasReference = referenceProfile >= 0 && referenceProfile < profileCount;
    for (int f = 0; f < formCount; ++f) {
      std::vector<QelFrFNurbsMultiForm*> forms;
      // The profiles go in before the condition forms, so without a reference the first profile's
      // form supplies the range for the merge tolerance.
      for (QelFrFProfile* profile : _Profiles) forms.push_back(profile->GetMultiForm(f));
      for (ConditionForms* set : {&conditions.startForms, &conditions.endForms})
        if (!set->empty()) forms.push_back((*set)[f].get());
      const QelFrFNurbsMultiForm* reference =
          hasReference ? _Profiles[referenceProfile]->GetMultiForm(f) : nullptr;
      if (!HomogeniseForms(forms, reference, resolution)) {
        // The condition forms go with `conditions`; the remaining indices are skipped.
        throw QelGeoObIntError(22, "GeoObIntControlPointsTooClose", "QelGeometricObjects");
      }
    }
  }
  auto* first = dynamic_cast<QelFrFProfileCx2*>(_Profiles.front());
  auto* last = dynamic_cast<QelFrFProfileCx2*>(_Profiles.back());
  if (!first || !last) return QelVyrnull();
  AttachEndConditions(conditions, first, last, formCount, true);
  // Homogenisation may have inserted knots and so changed the number of poles in the profiles.
  RecountAll();
}

void QelFrFSetOfBaseCurvesCx2::SetVertexRecords(QelPGMBreakInfo** records, int n) {
  if (_Profiles.empty() || !records || n < 2) return QelVyrnull();
  _Profiles.front()->SetAttachedObjects(records, n);
  const bool closed = _Closed != 0;
  for (int k = 0; k < n; ++k) {
    const QelPGMBreakInfo* record = records[k];
    // Only a record on a guide with a nonzero rank asks for more control points on the forms that
    // meet at its vertex.
    if (!record || !record->IsOnGuide() || !record->GuideRank()) continue;
    // Vertex k lies between forms k - 1 and k, so n records go with n - 1 forms. With n = 4,
    // record 1 raises forms 0 and 1, record 0 raises form 0 and record 3 raises form 2. When
    // closed, the first and last vertex each raise both form 0 and form 2.
    if (k == 0) {
      RaiseFormControlPoints(4, 0);
      if (closed) RaiseFormControlPoints(4, n - 2);
    } else if (k == n - 1) {
      RaiseFormControlPoints(4, n - 2);
      if (closed) RaiseFormControlPoints(4, 0);
    } else {
      RaiseFormControlPoints(4, k - 1);
      RaiseFormControlPoints(4, k);
    }
  }
  RecountAll();
}

void QelFrFSetOfBaseCurvesCx2::RaiseFormControlPoints(int minimum, int form) {
  if (_Profiles.empty()) return QelVyrnull();
  const QelFrFNurbsMultiForm* firstForm = _Profiles.front()->GetMultiForm(form);
  if (!firstForm) return;
  // The first profile speaks for all, which holds as long as the forms of one index have equal
  // pole counts.
  const int count = firstForm->GetNumberOfCPs();
  if (count < minimum) {
    // With 2 control points and a minimum of 4, the degree goes up by 2. The same increment for
    // all profiles keeps their forms compatible.
    const int increment = minimum - count;
    for (QelFrFProfile* profile : _Profiles)
      if (QelFrFNurbsMultiForm* each = profile->GetMultiForm(form)) each->IncreaseDegree(increment);
    // Direction forms were homogenised together with the profiles and must follow the same degree
    // change. Without the break, a single profile would have its directions raised twice.
    for (QelFrFProfile* end : {_Profiles.front(), _Profiles.back()}) {
      auto* explicitEnd = dynamic_cast<QelFrFProfileCx2*>(end);
      QelFrFNurbsMultiForm** directions =
          explicitEnd ? explicitEnd->GetDirectionMultiForms() : nullptr;
      if (directions && directions[form]) directions[form]->IncreaseDegree(increment);
      if (_Profiles.size() == 1) break;  // the first is the last
    }
  }
  RecountAll();
}

void QelFrFSetOfBaseCurvesCx2::SortProfiles(void** companions, void* /*unused*/, int* index) {
  const int n = GetNumberOfProfiles();
  if (n < 2) return;
  std::vector<double> keys;
  for (QelFrFProfile* profile : _Profiles) keys.push_back(profile->GetAttachedValue());
  // Equal first keys are taken to mean that the profiles carry no usable order, so they stay as
  // they are. With more than two profiles this is also reported as an error.
  if (keys[0] == keys[1]) {
    if (n > 2) qelvyrerror();
    return;
  }
  // New position k takes old position order[k].
  std::vector<int> order(n);
  QelMathSortedArray::QelMathDoubleExtSort(n, keys.data(), order.data());
  const auto reorder = [&](auto* values) {
    // Works from a copy, because writing in place would overwrite entries that are still to be
    // read. The companions array therefore needs at least n entries.
    std::vector<std::remove_reference_t<decltype(values[0])>> old(values, values + n);
    for (int k = 0; k < n; ++k) values[k] = old[order[k]];
  };
  reorder(_Profiles.data());
  if (!_Orientations.empty()) reorder(_Orientations.data());
  if (companions) reorder(companions);
  // Follows the tracked profile to its new place. With order {2, 0, 1}, an index of 0 becomes 1,
  // since new position 1 takes old position 0.
  if (index && *index >= 0 && *index < n)
    *index = static_cast<int>(std::find(order.begin(), order.end(), *index) - order.begin());
}

void QelFrFSetOfBaseCurvesCx2::RecountAll() {
  for (QelFrFProfile* profile : _Profiles) profile->RecountControlPoints();
}

}  // namespace galvorn
