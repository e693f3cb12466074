#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_knots.h"

namespace galvorn {

NetFillData::NetFillData() = default;

NetFillData::~NetFillData() {
  arcLength.reset();
  if (referenceCurve && factory) factory->Remove(referenceCurve);
}

namespace {

[[noreturn]] void RaiseInternalError() {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetFill-Internal Error");
}

/// One family of the net as the homogenisation sees it: the guides along U, or the profiles
/// along V.
struct HomogenizedFamily {
  int count;
  QelFrFCompositeCurve** curves;
  int reference;       // from 1
  double* parameters;  // where the other family crosses the reference curve
  bool extremity;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& forms;
};

void ConvertFamily(const NetFillData& data, HomogenizedFamily& family) {
  family.forms.clear();
  for (int i = 0; i < family.count; ++i) {
    QelFrFConvertCCVToNurbsMultiForm conversion(data.factory, data.configuration, family.curves[i]);
    std::unique_ptr<QelFrFNurbsMultiForm> form(conversion.GetResult());
    if (!form || form->IsEmpty()) RaiseInternalError();
    family.forms.push_back(std::move(form));
  }
}

/// Snaps parameters onto the reference curve's knots and inserts them as C0 knots.
class ParameterInsertion {
 public:
  ParameterInsertion(const NetFillData& data, QelFrFNurbsMultiForm& reference)
      : _Reference(reference),
        _Curve(reference.ConvertToNurbsCurve(data.factory)),
        _Length(data.configuration, _Curve.Get()) {
    // A ten-thousandth of the reference's knot range, but measured against arc lengths: on a
    // model much smaller than its parameter range (a guide of 1e-4 on a range of 6) that would
    // reach every knot, and every crossing would snap onto the last one. A ten-thousandth of the
    // arc length bounds it, and leaves the knot range's value wherever the curve is longer than
    // its range.
    const QelKnotVector& knots = *reference.GetKnotVector();
    _SnapDistance = std::min((knots.GetLastKnot() - knots.GetFirstKnot()) * 0.001 / 10.0,
                             std::fabs(_Length.GetLength()) * 0.001 / 10.0);
  }

  double SnapDistance() const { return _SnapDistance; }

  void Clamp(double* parameters, int count) const {
    const QelKnotVector& knots = *_Reference.GetKnotVector();
    for (int j = 0; j < count; ++j) {
      parameters[j] = std::clamp(parameters[j], knots.GetFirstKnot(), knots.GetLastKnot());
    }
  }

  /// The last knot within the snap distance in arc length gives its value.
  void Snap(double& parameter) const {
    const QelKnotVector& knots = *_Reference.GetKnotVector();
    const QelCrvParamReference* reference = _Curve->GetParamReference();
    const double target = parameter;
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
      const double knot = knots.GetKnotValue(k);
      const double length =
          _Length.GetLengthFromParams(QelCrvParam(knot, reference), QelCrvParam(target, reference));
      if (std::abs(length) < _SnapDistance) parameter = knot;
    }
  }

  void Insert(double parameter) {
    _Reference.KnotInsertion(parameter, _Reference.GetDegree(), 0.0);
  }

 private:
  QelFrFNurbsMultiForm& _Reference;
  QelTemporary<QelNurbsCurve> _Curve;
  QelMassProperties1D _Length;
  double _SnapDistance = 0.0;
};

/// Inner entries only, the ends never add knots: fill mode 0 with the extremity flag on.
void InsertInnerParameters(ParameterInsertion& insertion, HomogenizedFamily& family) {
  insertion.Clamp(family.parameters, family.count);
  for (int j = 1; j <= family.count - 2; ++j) {
    insertion.Snap(family.parameters[j]);
    insertion.Insert(family.parameters[j]);
  }
}

/// Every curve at entries 1 to n of n + 2; one that lies on an end is not inserted there.
/// Answers whether the first and the last curve lie on the ends.
std::pair<bool, bool> InsertAllParameters(const NetFillData& data, ParameterInsertion& insertion,
                                          HomogenizedFamily& family) {
  const int n = family.count;
  double* p = family.parameters;
  insertion.Clamp(p, n + 2);
  bool onStart = false;
  bool onEnd = false;
  for (int j = 1; j <= n; ++j) {
    bool insert = true;
    if (j == 1 && std::abs(p[1] - p[0]) < data.parameterThreshold) {
      insert = false;
      onStart = true;
    }
    if (j == n && std::abs(p[n + 1] - p[n]) < data.parameterThreshold) {
      insert = false;
      onEnd = true;
    }
    insertion.Snap(p[j]);
    if (insert) insertion.Insert(p[j]);
  }
  return {onStart, onEnd};
}

/// Raises the multiplicities of each form and of the model to those of the other, where their pole
/// counts differ, then checks that they agree.
void EqualiseMultiplicities(QelFrFNurbsMultiForm& model, HomogenizedFamily& family) {
  for (auto& form : family.forms) {
    if (form.get() == &model) continue;
    if (form->GetNumberOfCPsByForm() == model.GetNumberOfCPsByForm()) continue;
    const int knotCount = std::min(form->GetKnotVector()->GetNumberOfKnots(),
                                   model.GetKnotVector()->GetNumberOfKnots());
    for (int k = 1; k <= knotCount; ++k) {
      const int m = form->GetKnotVector()->GetKnotMultiplicity(k);
      const int mr = model.GetKnotVector()->GetKnotMultiplicity(k);
      const double v = model.GetKnotVector()->GetKnotValue(k);
      if (mr < m) model.KnotInsertion(v, m, 0.0);
      if (m < mr) form->KnotInsertion(v, mr, 0.0);
    }
  }
  for (auto& form : family.forms) {
    if (form->GetNumberOfCPsByForm() != model.GetNumberOfCPsByForm()) RaiseInternalError();
  }
}

void ImposeOnOthers(const QelFrFNurbsMultiForm& reference, HomogenizedFamily& family) {
  const QelKnotVector knots = *reference.GetKnotVector();
  for (auto& form : family.forms) {
    if (form.get() != &reference) form->ChangeKnotVector(knots, 0, 0);
  }
}

/// A guide vector with fewer knots than profiles gets one knot per profile, C2 inside.
void EnsureOneKnotPerProfile(const NetFillData& data, HomogenizedFamily& family,
                             const std::vector<double>& received) {
  const QelKnotVector& reference = *family.forms[family.reference - 1]->GetKnotVector();
  const int n = data.nbProfiles;
  if (reference.GetNumberOfKnots() >= n) return;
  QelVyrOutput::GetOut() << " NbOfKnots doit tjs etre superieur a NewNbrOfKnots ========= " << '\n';
  const int degree = reference.GetDegree();
  std::vector<double> knots(received.begin(), received.begin() + n);
  knots.front() = reference.GetFirstKnot();
  knots.back() = reference.GetLastKnot();
  std::vector<int> multiplicities(n, degree - 2);
  multiplicities.front() = multiplicities.back() = degree + 1;
  const QelTolerance& tolerance = FactoryTolerance(data.factory);
  const QelKnotVector vector = CheckedKnotVector(tolerance, degree, knots, multiplicities);
  for (auto& form : family.forms) form->ChangeKnotVector(vector, 0, 0);
  std::copy(received.begin(), received.begin() + n, family.parameters);
}

/// The pole index at the end of each inner arc of the reference guide.
std::vector<int> JunctionPoles(const NetFillData& data, const QelFrFCompositeCurve& reference) {
  std::vector<int> poles;
  int sum = 0;
  for (int k = 0; k + 1 < data.firstGuideArcs && k < reference.GetNumberOfCurves(); ++k) {
    const QelMathNurbsMultiForm arc(data.configuration, reference.GetCurve(k), nullptr);
    sum += arc.GetNumberOfCPsByForm() - 1;
    poles.push_back(sum);
  }
  return poles;
}

/// Support conditions set on the rows are written in a quintic V basis, so with guide supports of
/// tangency or curvature every profile is quintic from the start.
void RaiseProfilesForSupports(const NetFillData& data, HomogenizedFamily& family) {
  if (!data.guideSupportData) return;
  bool conditions = false;
  for (int i = 0; i < data.nbGuides; ++i) conditions |= data.guideSupportData->GetOrders(i) > 0;
  if (!conditions) return;
  for (auto& form : family.forms) {
    if (form->GetDegree() < 5) form->SetDegree(5);
  }
}

}  // namespace

void HomogeniseGuides(NetFillData& data) {
  HomogenizedFamily family{data.nbGuides,          data.guides,     data.referenceGuide,
                           data.profileParameters, data.uExtremity, data.guideForms};
  const std::vector<double> received(data.profileParameters,
                                     data.profileParameters + data.nbProfiles);
  ConvertFamily(data, family);
  QelFrFNurbsMultiForm& reference = *family.forms[family.reference - 1];
  data.degreeU = reference.GetDegree();
  data.junctionPoles.clear();
  if (data.firstGuideArcs > 1) {
    data.junctionPoles = JunctionPoles(data, *data.guides[data.referenceGuide - 1]);
  }

  HomogenizedFamily profiles{data.nbProfiles,        data.profiles,   data.referenceProfile,
                             data.profileParameters, data.uExtremity, data.profileForms};
  {
    ParameterInsertion insertion(data, reference);
    if (data.fillMode == 0 && data.uExtremity) {
      InsertInnerParameters(insertion, profiles);
    } else {
      const auto [onStart, onEnd] = InsertAllParameters(data, insertion, profiles);
      const bool marks = data.fillMode == 2 || (data.fillMode == 1 && data.nbProfiles == 1) ||
                         (data.fillMode == 0 && !data.uExtremity);
      data.startCoincidence = marks && onStart;
      data.endCoincidence = marks && onEnd;
    }
  }
  ImposeOnOthers(reference, family);
  EnsureOneKnotPerProfile(data, family, received);
  EqualiseMultiplicities(reference, family);

  const QelFrFNurbsMultiForm& first = *data.guideForms[0];
  data.countU = first.GetNumberOfCPsByForm();
  data.knotsU = first.GetKnotVector();
  data.guidePoles.assign(static_cast<size_t>(data.countU) * data.nbGuides, QelMathPoint());
  for (int k = 0; k < data.countU; ++k) {
    for (int i = 0; i < data.nbGuides; ++i) {
      data.guidePoles[k * data.nbGuides + i] = data.guideForms[i]->GetOneControlPoint(k + 1, 1);
    }
  }
  data.guideEvaluations.assign(data.guidePoles.size(), QelMathPoint());

  data.arcLength.reset();
  if (data.referenceCurve) data.factory->Remove(data.referenceCurve);
  data.referenceCurve = reference.ConvertToNurbsCurve(data.factory);
  if (data.mappingLaw == 1) {
    data.arcLength = std::make_unique<QelMassProperties1D>(data.configuration, data.referenceCurve);
  }
}

void HomogeniseProfiles(NetFillData& data) {
  HomogenizedFamily family{data.nbProfiles,      data.profiles,   data.referenceProfile,
                           data.guideParameters, data.vExtremity, data.profileForms};
  ConvertFamily(data, family);
  RaiseProfilesForSupports(data, family);
  QelFrFNurbsMultiForm& reference = *family.forms[family.reference - 1];
  data.degreeV = reference.GetDegree();

  HomogenizedFamily guides{data.nbGuides,        data.guides,     data.referenceGuide,
                           data.guideParameters, data.vExtremity, data.guideForms};
  double snapDistance = 0.0;
  {
    ParameterInsertion insertion(data, reference);
    snapDistance = insertion.SnapDistance();
    if (data.fillMode == 0 && data.vExtremity) {
      InsertInnerParameters(insertion, guides);
    } else if (data.fillMode == 0 || data.fillMode == 2 || data.fillMode == 3) {
      InsertAllParameters(data, insertion, guides);
    }
  }
  ImposeOnOthers(reference, family);
  EqualiseMultiplicities(*family.forms[0], family);

  // Knots whose points lie within twice the snap distance are merged, and every profile is fitted
  // on the fewer knots again, which moves it. A ten-thousandth of the arc length is far more than
  // the resolution on a small model (24 resolutions at a model size of 0.1), and the fit moved the
  // profiles by most of a resolution: no farther than the resolution.
  const std::unique_ptr<QelKnotVector> reduced = ReducedProfileKnotVector(
      data.factory, reference, std::min(2.0 * snapDistance, data.factory->GetResolution(0)));
  if (reduced) {
    for (auto& form : family.forms) form->ChangeKnotVector(*reduced, 0, 0);
  }
  data.countV = data.profileForms[0]->GetNumberOfCPsByForm();
  data.knotsV = data.profileForms[0]->GetKnotVector();
}

std::unique_ptr<QelKnotVector> ReducedProfileKnotVector(const QelGeoFactory* factory,
                                                        const QelMathNurbsMultiForm& profile,
                                                        double distance) {
  const QelKnotVector* knots = profile.GetKnotVector();
  if (!knots || knots->GetNumberOfKnots() == 2) return nullptr;
  const QelTolerance& tolerance = FactoryTolerance(factory);
  const int degree = knots->GetDegree();
  const int count = knots->GetNumberOfKnots();

  std::vector<double> values{knots->GetKnotValue(1)};
  std::vector<int> multiplicities{knots->GetKnotMultiplicity(1)};
  QelMathPoint last = profile.EvalPoint(values.back());
  for (int k = 2; k < count; ++k) {
    const double value = knots->GetKnotValue(k);
    const int multiplicity = knots->GetKnotMultiplicity(k);
    const QelMathPoint point = profile.EvalPoint(value);
    const bool bothSharp = degree - multiplicities.back() < 2 && degree - multiplicity < 2;
    if (point.DistanceTo(last) > distance || bothSharp) {
      values.push_back(value);
      multiplicities.push_back(multiplicity);
      last = point;
    } else {
      if (multiplicity > multiplicities.back()) values.back() = value;
      multiplicities.back() = std::max(multiplicities.back(), multiplicity);
    }
  }
  // The last knot ends the list, in place of the last one listed when their points coincide.
  const double end = knots->GetKnotValue(count);
  if (values.size() > 1 && profile.EvalPoint(end).DistanceTo(last) <= tolerance.GetResolution()) {
    values.back() = end;
    multiplicities.back() = knots->GetKnotMultiplicity(count);
  } else {
    values.push_back(end);
    multiplicities.push_back(knots->GetKnotMultiplicity(count));
  }
  return std::make_unique<QelKnotVector>(
      CheckedKnotVector(tolerance, degree, values, multiplicities, knots->IsPeriodic()));
}

}  // namespace galvorn
