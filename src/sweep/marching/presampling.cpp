/*
 * Turns a marching into pole paths: for each domain it picks parameters, evaluates all pole
 * coordinates there as one long vector per sample, and cuts these vectors into one multiform per
 * profile form. The profile forms, evaluated at the domain's start, supply the pole counts, knots
 * and weights that tell how to cut. Parameters and sampled vectors are paired by index, and the
 * parameter sets stay with the operator after the run. A second path fits curves through given
 * samples and joins them into surfaces.
 */
#include <algorithm>
#include <memory>
#include <set>

#include "galvorn/core/results.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/hermite_curve_function.h"
#include "galvorn/sweep/marching/shape_evaluator.h"
#include "marching_operator_cx2.h"

namespace galvorn {

/// Without adaptive sampling a domain starts from its ends and the shape's break parameters
/// that lie well inside it, in the domain's marching parameter.
std::vector<double> QelMarchingOperatorCx2::FallbackSamples(int k, double w) const {
  // Breaks closer than this to either end are dropped, as they would nearly repeat the end
  // samples.
  const double d = 10.0 * _Factory->GetResolution(0);
  std::vector<double> inside;
  for (const double u : _AllBreakParams) {
    // The break is scaled to the marching parameter and then counted from the domain's start. With
    // scale 1, start 2 and w = 4, breaks 2, 3, 5 and 6 become 0, 1, 3 and 4; the outer two are
    // dropped, and the result is 0, 1, 3, 4. Without inner breaks it is 0, 2, 4, so at least three
    // samples come back.
    const double t = u * _ParamScale - _DomainStart[k];
    if (t > d && t < w - d) inside.push_back(t);
  }
  std::sort(inside.begin(), inside.end());
  if (inside.empty()) return {0.0, 0.5 * w, w};
  inside.insert(inside.begin(), 0.0);
  inside.push_back(w);
  return inside;
}

// Fills one parameter set and one point set per domain, either by the evaluator's adaptive
// sampling or, where that is off or fails, from the fallback parameters. The diagnostic returned
// is that of the last adaptive sampling, and a domain whose sampling failed still ends with usable
// sets. A missing set stops the loop with 1.
int QelMarchingOperatorCx2::ComputeSamples(QelMathSetOfPointsND** points,
                                           QelMathSetOfPointsND** params) {
  if (!_Factory || !_Evaluator) {
    QelVyrnull();
    return 0;
  }
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_Well_Balanced_Samples) _SamplingOn = 1;
  _AllBreakParams.RemoveAll();
  // The breaks of the first shape serve all domains; FallbackSamples moves them into each one.
  _Shapes[0]->SetSolverValue(_AllBreakParams);
  int diagnostic = 0;
  std::vector<double> value(_Dimension);
  for (int k = 0; k < _NbDomains; ++k) {
    _CurrentDomain = k;
    if (!points[k] || !params[k]) {
      QelVyrnull();
      return 1;
    }
    TakeDomainSteps(k);
    _Evaluator->SetCurrentDomain(k, _Step1, _Step2);
    _Evaluator->SetRetryFromDomainStart(false);
    _Evaluator->SetBorderShift(false);
    const double w = _DomainEnd[k] - _DomainStart[k];
    bool sampled = false;
    if (_SamplingOn == 1) {
      double least = 0.01 * w;
      // For w = 10 and 5 samples the steps lie between 0.1 and 2.5. With two samples or fewer the
      // upper bound is 1.1 w, longer than the domain, so it forces no extra sample. Width-relative
      // steps replace the lower bound by the gap, capped at a fifth of the domain.
      const double greatest = _NbSamples > 2 ? w / (_NbSamples - 1) : 1.1 * w;
      if (_WidthRelativeSteps) least = std::min(w / 5.0, _MinGap);
      const QelMathAttrRepartition repartition(_RepartitionBound, least, greatest);
      QelMathAttrList attributes;
      // The list is given the address of a local, so the repartition has to stay in scope until
      // Sample returns.
      attributes.Append(&repartition);
      if (_SamplingAttribute) attributes.Append(_SamplingAttribute);
      _Evaluator->SetOKScaleReviewed();
      _Evaluator->SetCurrentDomain(k, _Step1, _Step2);
      diagnostic = _Evaluator->Sample(QelMathInterval(0.0, w), *points[k], *params[k], &attributes);
      sampled = diagnostic == 0 && params[k]->GetNumberOfPoints() > 1;
    }
    if (sampled) continue;
    // A failed sampling may have left some entries, which have to go so that parameter i and point
    // i still belong together.
    params[k]->RemoveAll();
    points[k]->RemoveAll();
    for (const double t : FallbackSamples(k, w)) {
      params[k]->AddPoint(t);
      _Evaluator->Eval(t, value.data());
      points[k]->AddPoint(value.data());
    }
  }
  return diagnostic;
}

// Evaluates the profiles once, at the domain's start, to learn the structure of each form. The
// caller owns the result and has to call DeletePointedObject on it before deleting it, as the
// callers here do with a scope guard.
QelFrFMultiFormResult* QelMarchingOperatorCx2::BuildProfileForms(int k, bool exactForms) {
  QelFrFGeneratingShape* shape = ShapeOf(k);
  QelMathSetOfPointsND at(1, 1);
  // This inverts the conversion in FallbackSamples: marching parameter 0 of the domain is the
  // shape parameter start / scale.
  at.AddPoint(_DomainStart[k] / _ParamScale);
  // Exact forms are the profiles as placed, before any post-processing: the "fast" evaluation.
  if (exactForms) shape->SetFastEval(1);
  QelFrFShapeResult* holder = shape->EvalArcsAtParameters(&at);
  if (_VariableSection) shape->SetFastEval(0);
  auto* forms = dynamic_cast<QelFrFMultiFormResult*>(holder);
  // A result of another type is deleted here because no caller will see it; a null one passes
  // through the same branch harmlessly.
  if (!forms) {
    delete holder;
    QelVyrnull();
    return nullptr;
  }
  return forms;
}

// Samples all domains first and then appends the entries domain after domain, form after form. The
// caller owns the result with its multiforms and tangents. The sampled points die with this call,
// while the parameters remain in _DomainParams for GetDomainSampleParameters.
QelFrFMultiFormResult* QelMarchingOperatorCx2::GetCubicResult() {
  InitDomains();
  if (!_Factory || !_Evaluator) {
    QelVyrnull();
    return nullptr;
  }
  std::vector<std::unique_ptr<QelMathSetOfPointsND>> points;
  std::vector<QelMathSetOfPointsND*> pointArray, paramArray;
  for (int k = 0; k < _NbDomains; ++k) {
    points.push_back(std::make_unique<QelMathSetOfPointsND>(std::max(_Dimension, 1), 50));
    _DomainParams.push_back(std::make_unique<QelMathSetOfPointsND>(1, 50));
    // These arrays only borrow the sets; the points are owned by the local vector and the
    // parameters by the operator.
    pointArray.push_back(points.back().get());
    paramArray.push_back(_DomainParams.back().get());
  }
  _SamplingOn = 1;
  {
    // A failed pre-sampling leaves no sets behind.
    QelScopeExit dropSets([&] { _DomainParams.clear(); });
    ComputeSamples(pointArray.data(), paramArray.data());
    dropSets.Dismiss();
  }
  auto result = std::make_unique<QelFrFMultiFormResult>();
  // A null fault or an error takes back the entries made so far.
  QelScopeExit takeBack([&] {
    if (result) result->DeletePointedObject(_Factory);
  });
  std::vector<double> start(_Dimension + 1), end(_Dimension + 1);
  for (int k = 0; k < _NbDomains; ++k) {
    _CurrentDomain = k;
    _Evaluator->SetCurrentDomain(k, _Step1, _Step2);
    _Evaluator->SetRetryFromDomainStart(false);
    _Evaluator->SetBorderShift(false);
    std::unique_ptr<QelFrFMultiFormResult> holder(BuildProfileForms(k, false));
    if (!holder) return nullptr;
    // Declared after the holder, this guard runs before the holder is destroyed, so the forms are
    // released while their container still exists.
    QelScopeExit removeHolder([&] { holder->DeletePointedObject(_Factory); });
    const QelMathSetOfPointsND& params = *_DomainParams[k];
    const int n = params.GetNumberOfPoints();
    _Evaluator->EvalFirstDeriv(params.GetPoint(0)[0], start.data());
    // Index n - 1 is valid and differs from 0: an accepted sampling has more than one point, and
    // the fallback gives at least three.
    _Evaluator->EvalFirstDeriv(params.GetPoint(n - 1)[0], end.data());
    if (!AddCubicEntries(k, *holder, *points[k], start.data(), end.data(), *result)) return nullptr;
  }
  takeBack.Dismiss();
  return result.release();
}

// Appends one multiform per form of the domain's shape. Entries already added stay in the result
// when a form is missing, and the caller's guard takes them back. Tangents are attached only when
// both end derivatives are given.
bool QelMarchingOperatorCx2::AddCubicEntries(int k, const QelFrFMultiFormResult& holder,
                                             const QelMathSetOfPointsND& samples,
                                             const double* start, const double* end,
                                             QelFrFMultiFormResult& result) {
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  const QelTolerance* tolerance = GetTolerance();
  const int n = samples.GetNumberOfPoints();
  int offset = 0;
  for (int f = 0; f < ShapeOf(k)->GetNbOfArcs(); ++f) {
    const QelFrFNurbsMultiForm* form = holder.GetNurbsMultiForm(f);
    if (!form) {
      QelVyrnull();
      return false;
    }
    // Each form owns a run of coordinates in the sampled vector, in form order. With stride 3,
    // forms of 4 and 6 poles take 12 and 18 coordinates, so their offsets are 0 and 12. The end
    // derivatives have the same layout and are cut at the same offset.
    const int p = form->GetNumberOfCPsByForm(), block = _PoleStride * p;
    std::vector<double> weights;
    const QelMathSetOfPoints poles = SamplePoles(*form, samples, n, offset, weights);
    auto* multiform = new QelFrFNurbsMultiForm(
        configuration, poles, form->IsRational() ? 1 : 0, *form->GetKnotVector(), 3, n,
        weights.empty() ? nullptr : weights.data(), tolerance);
    if (start != nullptr && end != nullptr) {
      auto* tangents = new QelMathSetOfPointsND(block, 2);
      tangents->AddPoint(start + offset);
      tangents->AddPoint(end + offset);
      QelFrFMultiFormResult entry(&multiform, &tangents, 1);
      result.Add(&entry);
    } else {
      QelFrFMultiFormResult entry(multiform);
      result.Add(&entry);
    }
    offset += block;
  }
  return true;
}

// Regroups the samples by pole: the whole path of pole 0 comes first, then that of pole 1. With n
// = 5, sample 3 of pole 2 lands at 2 * 5 + 3 = 13. The weights stay empty for a non-rational form.
QelMathSetOfPoints QelMarchingOperatorCx2::SamplePoles(const QelFrFNurbsMultiForm& form,
                                                       const QelMathSetOfPointsND& samples, int n,
                                                       int offset,
                                                       std::vector<double>& weights) const {
  const int p = form.GetNumberOfCPsByForm();
  QelMathSetOfPoints poles(p * n);
  weights.assign(form.IsRational() ? p * n : 0, 0.0);
  for (int j = 0; j < p; ++j) {
    for (int i = 0; i < n; ++i) {
      const double* x = samples.GetPoint(i) + offset + _PoleStride * j;
      poles.SetPoint(QelMathPoint(x), j * n + i);
      // With stride 4 the weight is sampled and may vary along the path; otherwise the form's own
      // weight for the pole is repeated at each sample.
      if (!weights.empty()) weights[j * n + i] = _PoleStride == 4 ? x[3] : form.GetWeights()[j];
    }
  }
  return poles;
}

// Does the work of GetCubicResult for one domain at parameters chosen by the caller, counted from
// the domain's start, and attaches no tangents. It does not call InitDomains, so the domains must
// have been set up before. The stored sample parameters are left alone.
QelFrFMultiFormResult* QelMarchingOperatorCx2::GetCubicSectionsAt(
    int domain, const QelRawColldouble& parameters) {
  if (!_Factory || !_Evaluator || domain < 0 || domain >= _NbDomains) {
    QelVyrnull();
    return nullptr;
  }
  _CurrentDomain = domain;
  TakeDomainSteps(domain);
  _Evaluator->SetCurrentDomain(domain, _Step1, _Step2);
  _Evaluator->SetRetryFromDomainStart(false);
  _Evaluator->SetBorderShift(false);
  QelMathSetOfPointsND samples(std::max(_Dimension, 1), std::max(parameters.Size(), 1));
  std::vector<double> value(std::max(_Dimension, 1));
  for (const double t : parameters) {
    _Evaluator->Eval(t, value.data());
    samples.AddPoint(value.data());
  }
  std::unique_ptr<QelFrFMultiFormResult> holder(BuildProfileForms(domain, false));
  if (!holder) return nullptr;
  QelScopeExit removeHolder([&] { holder->DeletePointedObject(_Factory); });
  auto result = std::make_unique<QelFrFMultiFormResult>();
  QelScopeExit takeBack([&] {
    if (result) result->DeletePointedObject(_Factory);
  });
  if (!AddCubicEntries(domain, *holder, samples, nullptr, nullptr, *result)) return nullptr;
  takeBack.Dismiss();
  return result.release();
}

// The set remains the operator's property, so the pointer is good only while _DomainParams keeps
// it. An index out of range gives null.
const QelMathSetOfPointsND* QelMarchingOperatorCx2::GetDomainSampleParameters(int domain) {
  if (domain < 0 || domain >= static_cast<int>(_DomainParams.size())) return nullptr;
  return _DomainParams[domain].get();
}

// Hands over the bare multiforms of GetCubicResult. The caller owns both the array, made with
// new[], and each multiform in it; on failure nb is 0 and the result null.
QelFrFNurbsMultiForm** QelMarchingOperatorCx2::GetCubicMultiForms(int& nb) {
  nb = 0;
  if (!_Factory || !_Evaluator) {
    QelVyrnull();
    return nullptr;
  }
  std::unique_ptr<QelFrFMultiFormResult> result(GetCubicResult());
  if (!result) {
    QelVyrnull();
    return nullptr;
  }
  nb = result->GetNumberOfMultiForm();
  auto** multiforms = new QelFrFNurbsMultiForm*[nb];
  for (int i = 0; i < nb; ++i) {
    multiforms[i] = result->GetNurbsMultiForm(i);
    // DeletePointedObject is not called here, since it would take the multiforms too; the
    // tangents, which nobody receives, are therefore deleted one by one.
    QelMathSetOfPointsND* tangents = result->GetTang(i);
    delete tangents;
  }
  return multiforms;
}

/// Fits the path of every pole through the samples on the run's own segmentation, and makes one
/// C2 surface per non-rational form.
std::vector<QelNurbsSurface*> QelMarchingOperatorCx2::RunFittingOnFirstSegmentation(
    int shapeIndex, QelFrFNurbsMultiForm* const* forms, const QelMathSetOfPointsND& params,
    const QelMathSetOfPointsND& points, const QelMathSetOfPointsND& first,
    const QelMathSetOfPointsND& second) {
  QelFrFGeneratingShape* shape = _Shapes[shapeIndex];
  const int formCount = shape->GetNbOfArcs();
  // The result has one slot per form on each return. A slot stays null for a rational form or
  // after a failure, so callers have to test each one.
  std::vector<QelNurbsSurface*> surfaces(formCount, nullptr);
  const int n = params.GetNumberOfPoints();
  if (n < 2 || _PoleStride == 4) return surfaces;  // rational forms get no surface
  for (int i = 1; i < n; ++i) {
    // A discontinuity segment repeats its parameter, which no knot vector takes.
    if (!(params.GetPoint(i)[0] > params.GetPoint(i - 1)[0])) return surfaces;
  }
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  const double t0 = params.GetPoint(0)[0], t1 = params.GetPoint(n - 1)[0];
  std::vector<std::unique_ptr<QelHermiteCurveFunction>> functions;
  QelListPtrQelMathCurveFunction functionList;
  QelRawColldouble ranges;
  // One function covers three coordinates, and a remainder is left out. A dimension of 14 gives
  // functions at 0, 3, 6 and 9; a plain test against 14 would add one at 12 that reaches past the
  // last coordinate.
  for (int c = 0; c / 3 < _Dimension / 3; c += 3) {
    functions.push_back(std::make_unique<QelHermiteCurveFunction>(*GetTolerance(), c, &params,
                                                                  &points, &first, &second));
    // The list holds borrowed pointers, so the owning vector has to outlive the approximation.
    // Each function also adds its own pair of range ends, in the same order.
    functionList.Append(functions.back().get());
    ranges.Append(t0);
    ranges.Append(t1);
  }
  std::unique_ptr<QelFrFMultiCurveApprox> approximation(QelCreateMultiCurveApprox(
      _Factory, configuration, _PostFittingTol, {}, {}, functionList, ranges, QelSkillAdvanced));
  approximation->SetMaxNbArcs(
      GetVyrLevel() >= QelVyrVersionLevel_SweepVaria_PointInterpolation4 ? n : 10 * n);
  QelRawColldouble cuts;
  for (int i = 0; i < n; ++i) cuts.Append(params.GetPoint(i)[0]);
  // Functions are numbered from 1 here. Giving each of them the same cuts ties all curves to the
  // sample parameters.
  for (int e = 1; e <= functionList.Size(); ++e) approximation->SetMandatoryCuts(cuts, e);
  approximation->Run();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "QelMarchingOperatorCx2::RunFittingOnFirstSegmentation Max deviation = "
      << approximation->GetMaxDeviation() << "\n";
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> curves;
  for (int e = 1; e <= functionList.Size(); ++e) curves.emplace_back(approximation->GetResult(e));
  if (curves.empty() || !curves.front()) {
    QelVyrnull();
    return surfaces;
  }
  // The first curve's knots stand for all of them, which relies on the approximation giving its
  // curves a common knot vector.
  const QelKnotVector knots = *curves.front()->GetKnotVector();
  out << "QelMarchingOperatorCx2::RunFittingOnFirstSegmentation Nb patch = "
      << knots.GetNumberOfArcs() << "\n";
  int curve = 0;
  for (int f = 0; f < formCount; ++f) {
    const QelFrFNurbsMultiForm* form = forms[f];
    if (!form) {
      QelVyrnull();
      return surfaces;
    }
    const int p = form->GetNumberOfCPsByForm();
    if (curve + p > static_cast<int>(curves.size())) {
      QelVyrnull();  // the forms hold more poles than the samples
      return surfaces;
    }
    if (form->IsRational()) {
      // The poles of a skipped form still take up curves. After a rational form of 4 poles, the
      // next form starts at curve 4.
      curve += p;
      continue;
    }
    surfaces[f] = SurfaceOfForm(*form, curves.data() + curve, knots);
    curve += p;
  }
  return surfaces;
}

/// The C2 surface of one non-rational form whose pole paths are the fitted curves, all on the
/// knot vector K along the marching; null when the bipar does not convert into one surface.
QelNurbsSurface* QelMarchingOperatorCx2::SurfaceOfForm(
    const QelFrFNurbsMultiForm& form, const std::unique_ptr<QelFrFNurbsMultiForm>* curves,
    const QelKnotVector& knots) {
  const int p = form.GetNumberOfCPsByForm(), m = knots.GetNumberOfControlPoints();
  QelMathSetOfPoints poles(m * p);
  for (int j = 0; j < p; ++j) {
    if (!curves[j]) {
      QelVyrnull();
      return nullptr;
    }
    // Poles are stored row by row along the marching, the reverse of SamplePoles: with p = 4,
    // control point 2 of curve 1 goes to 2 * 4 + 1 = 9. Control points are numbered from 1, hence
    // u + 1.
    for (int u = 0; u < m; ++u) poles.SetPoint(curves[j]->GetOneControlPoint(u + 1, 1), u * p + j);
  }
  const QelFrFNurbsBipar bipar(GetSoftwareConfiguration(), poles, 0, knots, *form.GetKnotVector(),
                               m, p, nullptr, GetTolerance());
  const QelConvertToContinuousNurbsBipar conversion(2, 2, &bipar, QelSkillBasic);
  // More than one piece in either direction means that a single surface cannot represent the form,
  // so this is tested before the factory makes anything.
  if (conversion.GetNumberOfSurfacesU() != 1 || conversion.GetNumberOfSurfacesV() != 1) {
    QelVyrOutput::GetOut() << "nbOfSurfacesAlongU : " << conversion.GetNumberOfSurfacesU() << "\n"
                           << "nbOfSurfacesAlongV : " << conversion.GetNumberOfSurfacesV() << "\n";
    QelVyrnull();
    return nullptr;
  }
  int count = 0;
  QelNurbsSurface** made = bipar.ConvertToC2NurbsSurfaces(_Factory, count);
  QelNurbsSurface* surface = made && count > 0 ? made[0] : nullptr;
  // The first surface is returned, and extra ones are removed from the factory so that they do not
  // stay in the model. The array itself is freed separately, without touching the surfaces.
  for (int i = 1; i < count; ++i) _Factory->Remove(made[i]);
  delete[] made;
  return surface;
}

}  // namespace galvorn
