/*
 * Turns each input curve into a polynomial multiform on a range that starts at 0, recuts it into
 * arcs and gives it back as a NURBS curve. The constructors do the preparation and keep copies of
 * the forms; Run then rewrites the working forms in place, so GetCurves has to come after it to
 * deliver the new arcs. GetMaxDeviation compares a delivered curve, or the working form if there
 * is none, with the kept input. The arrays of forms, exact inputs and results share one index per
 * input curve.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/approximation/segmentation/segmentation_cx2.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/stream/levels.h"

// The segmentation into a number of arcs: the preparation of the inputs, the run, the result
// curves and their deviation. The placement of the cuts is in cut_placement.cpp.

namespace galvorn {

double ArcSampleDeviation(const QelGeoFactory* factory,
                          const QelSoftwareConfiguration* configuration, const QelCurve& result,
                          const QelCurve* input, double failed) {
  // Three points an arc fall on the points that the approximation interpolates, and say nothing
  // of the arc between them: the largest distance is searched. From the level on it is searched
  // back from the input too, which may reach where the result does not follow it.
  const bool bothWays = GetVyrLevel(configuration, "QelSegmentation") >=
                        QelVyrVersionLevel_Segmentation_DeviationBothWays;
  // Both searches sit in one try: if the way back fails, the distance already found is dropped too
  // and the answer is `failed`.
  try {
    const double away =
        QelLargestDistance(factory, configuration, result, result.GetLimits(), *input);
    if (!bothWays) return away;
    // A result that stops halfway along a straight input of length 10 lies wholly on it, so the
    // first search gives 0; the input's far end is 5 away, and the larger value, 5, is returned.
    return std::max(away,
                    QelLargestDistance(factory, configuration, *input, input->GetLimits(), result));
  } catch (const QelError&) {
    return failed;  // a distance that cannot be had counts as far
  }
}

QelSegmentationCx2::QelSegmentationCx2(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       const QelListPtrQelCurve& curves, int arcCount,
                                       double fitTolerance)
    : _Factory(factory), _Configuration(configuration), _Single(false), _ArcCount(arcCount) {
  if (!factory) QelVyrRaiseNull();
  for (QelCurve* curve : curves) PrepareCurve(curve, fitTolerance);
  // Form 0 is read below without a further test, so an empty list has to stop here.
  if (_MultiForms.empty()) QelVyrRaiseNull();
  std::vector<QelFrFNurbsMultiForm*> forms;
  for (const auto& form : _MultiForms) forms.push_back(form.get());
  // Works in place through borrowed pointers; afterwards the knot vector of form 0 stands for all
  // the forms.
  QelFrFHomogenization(forms.data(), static_cast<int>(forms.size())).Compute();
  const QelKnotVector* const common = _MultiForms[0]->GetKnotVector();
  if (!common) QelVyrRaiseNull();
  // A copy, since the forms are remapped in the loop below and recut by Run. It therefore needs
  // its own remapping after the loop.
  _CommonKnots = std::make_unique<QelKnotVector>(*common);
  _InitialStart = common->GetFirstKnot();
  _InitialEnd = common->GetLastKnot();
  double total = 0.0;
  for (const auto& form : _MultiForms) {
    total += LengthOf(*form, _InitialStart, _InitialEnd);
    // The range is moved but not stretched: [2, 5] becomes [0, 3]. The length is taken before this
    // step because its limits are still the initial ones.
    form->ChangeParametricSpace(0.0, _InitialEnd - _InitialStart);
  }
  _AverageLength = total / static_cast<double>(_MultiForms.size());
  _CommonKnots->ChangeParametricSpace(0.0, _InitialEnd - _InitialStart);
  SetEvenCuts();
  _CommonArcs = _CommonKnots->GetNumberOfArcs();
  // Six sub-arcs per arc give a start and a middle each, plus the last knot: 3 arcs make 37
  // samples. The 12 has to follow _SubArcsPerArc.
  _SampleCount = 12 * _CommonArcs + 1;
  for (const auto& form : _MultiForms) _InputForms.push_back(*form);
}

QelSegmentationCx2::QelSegmentationCx2(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, QelCurve* curve,
                                       int arcCount, int imposedCount,
                                       const QelCrvParam* imposedParams, double fitTolerance)
    : _Factory(factory), _Configuration(configuration), _Single(true), _ArcCount(arcCount) {
  if (!factory) QelVyrRaiseNull();
  PrepareCurve(curve, fitTolerance);
  QelFrFNurbsMultiForm& form = *_MultiForms[0];
  const QelKnotVector* const knots = form.GetKnotVector();
  if (!knots) QelVyrRaiseNull();
  _InitialStart = knots->GetFirstKnot();
  _InitialEnd = knots->GetLastKnot();
  // The caller's curve is never written: the work goes on in the multiform alone.
  form.ChangeParametricSpace(0.0, _InitialEnd - _InitialStart);
  _CommonKnots = std::make_unique<QelKnotVector>(*form.GetKnotVector());
  _AverageLength = LengthOf(form, 0.0, _InitialEnd - _InitialStart);
  // A null array counts as no imposed parameters, whatever the count says.
  for (int i = 0; i < imposedCount && imposedParams; ++i) {
    const double t = imposedParams[i].GetParam();
    _ImposedParams.push_back(t);
    // The point comes from the caller's curve and not from the form, which may be only a fit of
    // it.
    _ImposedPoints.push_back(curve->EvalPoint(curve->CreateParam(t)));
    // The form already starts at 0, so the parameter is shifted: on an initial range [2, 5], t = 3
    // is measured from 0 to 1.
    _ImposedLengths.push_back(LengthOf(form, 0.0, t - _InitialStart));
  }
  SetEvenCuts();
  _CommonArcs = _CommonKnots->GetNumberOfArcs();
  _SampleCount = 12 * _CommonArcs + 1;
  _InputForms.push_back(form);
}

// The result curves are not removed here, since they belong to the caller; only the array of
// pointers goes.
QelSegmentationCx2::~QelSegmentationCx2() = default;

bool QelSegmentationCx2::UsesModelScale() const {
  return GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
         QelVyrVersionLevel_Sweep_XScaleCleaning;
}

/// Wraps the NURBS form of a curve: a polynomial NURBS as it is, anything else fitted without
/// weights within `fitTolerance`, by default 1 model scale. The segmentation cannot come closer
/// to the input than that fit, so a search for a tolerance hands a fraction of it; and a fit at 1
/// unit refused every curve shorter than a unit (its shortest arc) at small model scales.
void QelSegmentationCx2::PrepareCurve(QelCurve* curve, double fitTolerance) {
  if (!curve) QelVyrRaiseNull();
  QelSoftwareConfiguration* const configuration = _Configuration.GetSoftwareConfiguration();
  const bool scaled = UsesModelScale();
  const QelTolerance* const tolerance =
      scaled ? _Factory->GetTolerance() : &QelGetDefaultTolerance();
  QelSoftwareConfiguration* const formConfiguration = scaled ? configuration : nullptr;
  const QelCrvLimits limits = curve->GetLimits();
  auto* const nurbs = QelCast<QelNurbsCurve>(curve);
  if (nurbs && !nurbs->IsRational()) {
    _MultiForms.push_back(
        std::make_unique<QelFrFNurbsMultiForm>(formConfiguration, curve, &limits, tolerance));
    // The null keeps this array in step with _MultiForms and tells GetMaxDeviation to use the
    // input form itself.
    _ExactInputs.push_back(nullptr);
    return;
  }
  // The work goes on in a non-rational approximation; the deviation is that from the input.
  if (nurbs) {
    _ExactInputs.push_back(
        std::make_unique<QelFrFNurbsMultiForm>(formConfiguration, curve, &limits, tolerance));
  } else {
    const std::unique_ptr<QelConvertCrvToNurbsCrv> converter(
        QelCreateConvertCrvToNurbsCrv(_Factory, configuration, *curve));
    converter->Run();
    QelNurbsCurve* const exact = converter->GetNurbsCurve();
    // The converter may give back the caller's own curve, which must survive, so only a different
    // curve is held for removal.
    const QelTemporary<QelNurbsCurve> exactHeld(exact != curve ? exact : nullptr);
    _ExactInputs.push_back(
        std::make_unique<QelFrFNurbsMultiForm>(formConfiguration, exact, &limits, tolerance));
  }
  // Written as a negation so that NaN takes the default as well as zero and negative values. At a
  // model scale of 0.001 the default is 0.001 once the scale is honoured, else 1.
  if (!(fitTolerance > 0)) fitTolerance = scaled ? tolerance->GetScale() : 1.0;
  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
      _Factory, configuration, curve, limits, fitTolerance, 1, QelSkillBasic));
  fitting->SetAllowRational(0);
  fitting->Run();
  QelNurbsCurve* const fitted = fitting->GetNurbsCurve();
  const QelTemporary<QelNurbsCurve> fittedHeld(fitted != curve ? fitted : nullptr);
  _MultiForms.push_back(
      std::make_unique<QelFrFNurbsMultiForm>(formConfiguration, fitted, nullptr, tolerance));
}

// The limits must lie on the form's present range, which differs before and after
// ChangeParametricSpace. Every call builds a temporary curve, so it is costly inside a loop.
double QelSegmentationCx2::LengthOf(const QelFrFNurbsMultiForm& multiform, double from,
                                    double to) const {
  QelTemporary<QelNurbsCurve> curve(multiform.ConvertToNurbsCurve(_Factory));
  if (!curve) QelVyrRaiseNull();
  const QelMassProperties1D lengths(_Configuration.GetSoftwareConfiguration(), curve.Get());
  return lengths.GetLengthFromParams(curve->CreateParam(from), curve->CreateParam(to));
}

void QelSegmentationCx2::SetEvenCuts() {
  const double range = _CommonKnots ? _CommonKnots->GetLastKnot() - _CommonKnots->GetFirstKnot()
                                    : _InitialEnd - _InitialStart;
  const double first = _CommonKnots ? _CommonKnots->GetFirstKnot() : 0.0;
  _Cuts.resize(_ArcCount + 1);
  for (int j = 0; j <= _ArcCount; ++j) _Cuts[j] = first + range * j / _ArcCount;
  // Set again without the multiplication and division, whose rounding could leave the last cut
  // beside the last knot.
  _Cuts.back() = first + range;
}

/// The degree of the common vector, the cuts as knots, of multiplicity degree + 1 at the ends and
/// degree - 2 inside, but at least 1.
QelKnotVector QelSegmentationCx2::MakeResultKnots(const std::vector<double>& cuts) const {
  // Degree 5 gives 6 at the ends and 3 inside, degree 3 gives 4 and 1: both are C2 at the cuts.
  // Degree 2 falls back to 1 inside, which is C1.
  const int degree = _CommonKnots->GetDegree();
  std::vector<int> multiplicities(cuts.size(), std::max(1, degree - 2));
  multiplicities.front() = multiplicities.back() = degree + 1;
  return QelKnotVector(degree, 0, static_cast<int>(cuts.size()), cuts.data(), multiplicities.data(),
                       &QelGetDefaultTolerance());
}

// Meant for one call per object: it ends with the forms on the initial range, while the cuts and
// _CommonKnots stay on the one from 0.
void QelSegmentationCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _MaxDeviation = 0.0;
  if (_ArcCount <= 1) {
    _ArcCount = 1;
    // The braces copy both ends before the assignment replaces the vector they come from.
    _Cuts = {_Cuts.front(), _Cuts.back()};
    _ResultKnots = std::make_unique<QelKnotVector>(MakeResultKnots(_Cuts));
    for (const auto& form : _MultiForms) {
      form->ChangeKnotVector(*_ResultKnots);
      form->ChangeParametricSpace(_InitialStart, _InitialEnd);
    }
    return;
  }
  bool flat = false;
  const std::vector<SubArc> arcs = BuildIntegrals(flat);
  EquidistributeCuts(arcs, flat);
  _ResultKnots = std::make_unique<QelKnotVector>(MakeResultKnots(_Cuts));
  // BalanceCurve rewrites _Cuts and _ResultKnots, so each form starts from the cuts that the one
  // before left, and the forms may end on different knots.
  for (const auto& form : _MultiForms) BalanceCurve(*form);
}

QelCurve** QelSegmentationCx2::GetCurves() {
  // A single arc has no inner cut to interpolate, so the form is converted directly.
  if (_ArcCount == 1) _InterpolationMode = 0;
  _Results.assign(_MultiForms.size(), nullptr);
  // The curves are the caller's once all are made: a raise takes those made before with it.
  QelScopeExit removeMade([&] {
    // If the third curve raises, the first two are removed and their entries become null, which
    // GetMaxDeviation reads as not made.
    for (QelCurve*& made : _Results) {
      if (made) _Factory->Remove(made);
      made = nullptr;
    }
  });
  QelSoftwareConfiguration* const configuration = _Configuration.GetSoftwareConfiguration();
  const double nearImposed = 0.1 * _Factory->GetTolerance()->GetScale();
  for (std::size_t i = 0; i < _MultiForms.size(); ++i) {
    const QelFrFNurbsMultiForm& form = *_MultiForms[i];
    if (!_InterpolationMode) {
      _Results[i] = form.ConvertToNurbsCurve(_Factory);
      continue;
    }
    // Taken from the form and not from _ResultKnots, which holds only the knots of the last form
    // balanced.
    const QelKnotVector& knots = *form.GetKnotVector();
    QelMathSetOfPointsNDTwoTangents points(3);
    std::size_t nextImposed = 0;
    for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
      const double cut = knots.GetKnotValue(rank);
      // A knot is evaluated at the end of the arc before it, as the last knot starts no arc; the
      // first uses the start of arc 1. Four knots take arcs 1, 1, 2, 3.
      const int arc = std::max(1, rank - 1);
      QelMathPoint point;
      form.Eval(arc, cut - knots.GetKnotValue(arc), QelCrvEvalCommand::EvalPoint, &point);
      // Run has mapped the knots back to the initial range, so they compare directly with the
      // caller's parameters. These are matched in list order and so have to rise.
      if (_Single && nextImposed < _ImposedParams.size() &&
          std::abs(cut - _ImposedParams[nextImposed]) < nearImposed) {
        point = _ImposedPoints[nextImposed++];
      }
      points.AddPoint(point);
    }
    QelMathVector first, last;
    form.EvalAtParameter(knots.GetFirstKnot(), QelCrvEvalCommand::EvalFirstDerivative, nullptr,
                         &first);
    form.EvalAtParameter(knots.GetLastKnot(), QelCrvEvalCommand::EvalFirstDerivative, nullptr,
                         &last);
    const double firstTangent[3] = {first.GetX(), first.GetY(), first.GetZ()};
    const double lastTangent[3] = {last.GetX(), last.GetY(), last.GetZ()};
    points.SetFirstTangent(firstTangent);
    points.SetLastTangent(lastTangent);
    const std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(QelCreateInterpolPtToNurbsCrv(
        _Factory, UsesModelScale() ? configuration : nullptr, &points, 0, 1, 2, QelSkillAdvanced));
    interpolation->SetKnotVector(knots);
    interpolation->Run();
    _Results[i] = interpolation->GetNurbsCurve();
  }
  removeMade.Dismiss();
  // The array stays with this object and is refilled by the next call; the curves in it are the
  // caller's.
  return _Results.data();
}

double QelSegmentationCx2::GetMaxDeviation(const int& index) {
  if (index < 0 || index >= static_cast<int>(_InputForms.size())) {
    QelVyrnull();
    return 0.0;
  }
  // At a scale of 1 a failed search reports 1e7, so that it reads as a very large deviation and
  // not as a good fit.
  const double failed = 1e7 * (UsesModelScale() ? _Factory->GetTolerance()->GetScale() : 1.0);
  const QelFrFNurbsMultiForm& inputForm =
      _ExactInputs[index] ? *_ExactInputs[index] : _InputForms[index];
  QelTemporary<QelNurbsCurve> input(inputForm.ConvertToNurbsCurve(_Factory));
  QelTemporary<QelNurbsCurve> made;
  const QelCurve* result = index < static_cast<int>(_Results.size()) ? _Results[index] : nullptr;
  if (!result) {
    made.Reset(_MultiForms[index]->ConvertToNurbsCurve(_Factory));
    result = made.Get();
  }
  const double largest = ArcSampleDeviation(_Factory, _Configuration.GetSoftwareConfiguration(),
                                            *result, input.Get(), failed);
  // Holds the deviation of the index asked last, not the largest over all the curves.
  _MaxDeviation = largest;
  return largest;
}

}  // namespace galvorn
