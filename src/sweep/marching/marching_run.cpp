/*
 * Marches the domains of a sweep one after another and gathers one quintic multiform for each
 * profile form of each domain marched. GetQuinticResult pre-samples all domains, lets
 * SelectDomains settle which ones run, then hands each to MarchDomain, which builds an
 * interpolator, runs it, may run a second pass and appends its entries to the shared result. The
 * operator's steps, minimal gap, evaluator modes and cache are shared by all domains, so each
 * domain has to set them before its interpolator runs. Two run objects own the intermediate data:
 * one lives for a domain, the other for the whole run and takes back the result on failure.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/core/results.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/shape_evaluator.h"
#include "marching_interpolators.h"
#include "marching_operator_cx2.h"

namespace galvorn {

namespace {

/// Ends a run after a reported null fault; the run takes back what it made and answers null.
struct ReportedNullFault {};

}  // namespace

/// What one domain of a quintic run holds while it is marched.
struct QelMarchingOperatorCx2::DomainRun {
  // One-value sets hold parameters; the others hold, for each sample, the values of all the
  // domain's profile forms end to end, so their dimension is that of the whole domain.
  DomainRun(int domain, int dimension)
      : k(domain),
        params(1),
        points(dimension),
        interpolation(1),
        functionParams(1),
        first(dimension),
        second(dimension) {}
  // Runs on the exception path too, so bars and profile forms are given back even when the domain
  // is abandoned halfway. The forms' pointed objects go first, then the unique_ptr deletes their
  // holder.
  ~DomainRun() {
    for (QelVyrProgressBar* bar : bars) {
      if (bar) bar->Release();
    }
    if (forms) forms->DeletePointedObject(nullptr);
  }
  // A copy would release the same bars and delete the same forms twice.
  DomainRun(const DomainRun&) = delete;
  DomainRun& operator=(const DomainRun&) = delete;

  // Global domain index, from 0; the flag lists of the operator are read at k + 1.
  int k;
  // The marching parameter runs from 0 to the domain's width, not from the domain's own start.
  double range[2] = {0.0, 0.0};
  std::unique_ptr<QelMarchingInterpol> interpolator;
  // Typed views of the interpolator above, for calls that only one class has. One of the two is
  // set, by level, and neither owns anything.
  QelMarchingInterpolWellBalanced* wellBalanced = nullptr;
  QelMarchingInterpolLegacy* legacy = nullptr;
  // One bar for the first pass and one for the second; both stay null without an operator progress
  // bar, and the second also without a variable section.
  QelVyrProgressBar* bars[2] = {nullptr, nullptr};
  QelMathSetOfPointsND params, points, interpolation, functionParams, first, second;
  std::unique_ptr<QelFrFMultiFormResult> forms;
  // One surface a form, in form order, or empty when no fitting is done. Also listed in the run,
  // which removes them on failure.
  std::vector<QelNurbsSurface*> fitted;
  QelRawCollint discontinuities, kinds;
  // Set once the shape has given its point types, so that ConfigureInterpolator does not ask for
  // them again.
  bool poleKinds = false;
};

/// The state of one quintic run; on failure it takes back everything the run made.
struct QelMarchingOperatorCx2::QuinticRun {
  explicit QuinticRun(QelGeoFactory* geometry) : factory(geometry) {}
  // A result still held here means the run did not reach its end, because success releases it.
  // Then the result's objects and the fitted surfaces are taken back from the factory.
  ~QuinticRun() {
    if (!result) return;
    result->DeletePointedObject(factory);
    for (QelNurbsSurface* surface : surfaces) {
      if (surface) factory->Remove(surface);
    }
  }
  QuinticRun(const QuinticRun&) = delete;
  QuinticRun& operator=(const QuinticRun&) = delete;

  QelGeoFactory* factory;
  std::vector<std::unique_ptr<QelMathSetOfPointsND>> prePoints;
  std::unique_ptr<QelFrFMultiFormResult> result;
  std::vector<QelNurbsSurface*> surfaces;  // every fitted surface made
  // Parallel to cutDomains: entry i of one belongs to entry i of the other. Values are in the
  // shape's parameter, not yet scaled, and both lists stay empty unless the G1 discontinuity mode
  // is 1.
  QelRawColldouble cuts;
  QelRawCollint cutDomains;
  int segments = 0;
  // Feeds only the performance figure traced at the end; no geometry depends on it.
  int evaluationsPerSegment = 20;
};

// Leaves one flag a domain, then in G1 discontinuity mode 1 narrows them to the domains that hold
// a cut. It needs the domain count, so InitDomains comes first.
void QelMarchingOperatorCx2::SelectDomains(QuinticRun& run) {
  // A list of another length, or none, computes every domain.
  if (_DomainsToCompute.Size() != _NbDomains) {
    _DomainsToCompute.RemoveAll();
    for (int k = 0; k < _NbDomains; ++k) _DomainsToCompute.Append(1);
  }
  if (_G1DiscontinuityMode != 1) return;
  _Shapes[0]->PrepareEvaluation(2, -1, run.cuts, run.cutDomains);
  auto hasCut = [&](int k) {
    for (int i = 1; i <= run.cutDomains.Size(); ++i) {
      if (run.cutDomains[i] == k) return true;
    }
    return false;
  };
  for (int k = 0; k < _NbDomains; ++k) {
    // Only a cut in a requested domain counts. Without one the flags stay as requested, rather
    // than all being cleared.
    if (_DomainsToCompute[k + 1] == 1 && hasCut(k)) _C1CutFound = 1;
  }
  if (_C1CutFound == 1) {
    for (int k = 0; k < _NbDomains; ++k) {
      // With flags 1, 1, 0 and cuts in domains 1 and 2, domain 0 has no cut and domain 2 was not
      // requested, so the flags become 0, 1, 0.
      _DomainsToCompute[k + 1] = _DomainsToCompute[k + 1] == 1 && hasCut(k) ? 1 : 0;
    }
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << " Domaines Traités ";
  for (const int flag : _DomainsToCompute) out << flag << " ";
  out << "\n";
}

// Passes the operator's options to a fresh interpolator. The domain's steps and the minimal gap
// must already be final, since they are handed over by value here and read again when break
// parameters are collapsed.
void QelMarchingOperatorCx2::ConfigureInterpolator(QuinticRun& run, DomainRun& domain) {
  const int k = domain.k, level = GetVyrLevel();
  const double r = _Factory->GetResolution(0);
  QelMarchingInterpol& interpolator = *domain.interpolator;
  QelFrFGeneratingShape* shape = ShapeOf(k);
  if (domain.bars[0]) interpolator.SetProgressBar(domain.bars[0]);
  if (level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
    interpolator.SetSoftwareConfiguration(GetSoftwareConfiguration());
  }
  interpolator.SetMinLength(_MinGap);
  interpolator.SetMinParamStep(4.0 * _Step1);
  interpolator.SetResolution(r);
  const bool widthLevel = level >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth;
  // Replaces the floor set above by one that also follows the second-derivative step: with steps
  // 0.001 and 0.005 it rises from 0.004 to max(0.01, 0.004) = 0.01.
  if (widthLevel) interpolator.SetMinParamStep(std::max(2.0 * _Step2, 4.0 * _Step1));
  if (_MaxSegmentsSet) interpolator.SetMaxNbSegments(_MaxNbOfSegments);
  // Four values a pole instead of three: the fourth is the weight that SamplePoles reads back.
  if (_PoleStride == 4) {
    interpolator.SetFourComponentBlocks();
    interpolator.SetKeepParametrization(true);
  }
  if (_CheckOption) interpolator.SetKeepParametrization(true);
  if (_BlendCheckOption && _BlendMode) interpolator.SetAngularBlockWeight();
  if (QelVyrC1ModelerIsActive(_Factory)) interpolator.SetC1DiscontinuitiesDetection();
  if (domain.legacy) {
    if (widthLevel) interpolator.SetMinParamStep(std::max(2.0 * _Step2, 4.0 * _Step1));
    if (_SamplingOption > 0) domain.legacy->_RecomputeInitialStep = 1;
    if (_BlendMode) domain.legacy->SetBlendOption();
    if (level >= QelVyrVersionLevel_Sweep_Marching_SmallMargin) {
      domain.legacy->_SmallMarginChecks = true;
    }
  }
  if (_EvaluatorModeHint && domain.wellBalanced) {
    domain.wellBalanced->SetCheckMode(2, _RefinementFactor);
  }
  // Asks the shape for its point types and tells whether it gave some. The array belongs to the
  // caller and is freed right after use; where none was allocated, deleting null does nothing.
  auto askPoleKinds = [&](bool typeOneOnly) {
    int* kinds = nullptr;
    int count = 0;
    const bool given = shape->GetPointTypes(kinds, count);
    if (given) {
      interpolator.SetBlockTypes(kinds, nullptr);
      if (typeOneOnly) interpolator.SetTypeOneBlocksOnly();
    }
    delete[] kinds;
    return given;
  };
  if (_VariableSection || _BlendMode == 1) domain.poleKinds = askPoleKinds(true);
  if (_BlendMode && level >= QelVyrVersionLevel_GeometricBlend_SectionPolesWeighedWholeAtG1) {
    interpolator.SetWholeInnerPoles();
  }
  if (_BlendMode && _SectionsAtOneParameter) interpolator.SetSectionsAtOneParameter();
  if (_BlendMode) interpolator.KeepExpandedDistances();
  if (_EvalErrorControl && shape->IsSectionOptionSet()) {
    const double tolerances[3] = {_Tol3D, _AngleTolerance, -1.0};
    shape->SetTolerances(tolerances);
    interpolator.SetDerivativeCheck(true);
    interpolator.SetDeviationScale(_TolDivisor);
    // Asked here without the restriction to type-one blocks, and only if the request above was not
    // made or gave nothing; otherwise the restricted setting stands.
    if (level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples && !domain.poleKinds) {
      askPoleKinds(false);
    }
  }
  ImposeBreakParameters(domain);
  if (level >= QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentation) {
    AddParametersToTest(domain);
  }
  interpolator.SetCheckLevelOption(_G1DiscontinuityMode);
  DeclareCuts(run, domain);
}

/// The shape's break parameters, those closer than the minimal gap collapsed to the first, become
/// imposed segment ends in the domain's marching parameter.
void QelMarchingOperatorCx2::ImposeBreakParameters(DomainRun& domain) {
  const int k = domain.k;
  QelRawColldouble breaks;
  ShapeOf(k)->GetBreakParameters(breaks);
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_Marching_CheckImposedParam) {
    // After a removal the index stays put, so the next value is compared with the one kept. With
    // scale 1, gap 0.1 and breaks 0, 0.05, 0.12, the 0.05 goes and 0.12 stays, being 0.12 away
    // from 0.
    for (int i = 2; i <= breaks.Size();) {
      if ((breaks[i] - breaks[i - 1]) * _ParamScale < _MinGap) {
        breaks.RemovePosition(i);
      } else {
        ++i;
      }
    }
  }
  // Scale first, then shift, since the domain start is already in scaled units: break 2.5 with
  // scale 10 and start 20 gives 5.
  for (double& b : breaks) b = _ParamScale * b - _DomainStart[k];
  domain.interpolator->SetImposedParameters(breaks);
}

/// The parameters the shape wants tested in this domain become extra samples; one at or outside
/// the domain is traced and dropped.
void QelMarchingOperatorCx2::AddParametersToTest(DomainRun& domain) {
  const int k = domain.k;
  QelRawColldouble tests;
  QelRawCollint where;
  // The first shape answers for all domains, by global index; each value comes with its domain in
  // the parallel list.
  _Shapes[0]->PrepareEvaluation(1000, k, tests, where);
  QelRawColldouble retained;
  for (int i = tests.Size(); i >= 1; --i) {
    // A value without a matching domain entry is skipped, as is one of another domain.
    if (i > where.Size() || where[i] != k) continue;
    const double value = tests[i] * _ParamScale;
    if (value <= _DomainStart[k] || value >= _DomainEnd[k]) {
      QelVyrOutput::GetOut()
          << " ERROR Marching Parametre a tester en dehors du domaine courant \n";
      qelvyrerrordebugoneshotormore();
      continue;
    }
    // The loop runs downwards, so the list is handed over in the reverse of the shape's order.
    retained.Append(value - _DomainStart[k]);
  }
  domain.interpolator->SetExtraParameters(retained);
}

/// The C1 cuts of the domain, in its marching parameter; one at or outside the domain is traced
/// and dropped. Only the G1 discontinuity mode 1 declares them.
void QelMarchingOperatorCx2::DeclareCuts(const QuinticRun& run, DomainRun& domain) {
  const int k = domain.k;
  QelRawColldouble cuts;
  for (int i = run.cuts.Size(); i >= 1; --i) {
    if (i > run.cutDomains.Size() || run.cutDomains[i] != k) continue;
    const double value = run.cuts[i] * _ParamScale;
    if (value <= _DomainStart[k] || value >= _DomainEnd[k]) {
      QelVyrOutput::GetOut() << " ERROR Marching Decoupe C1 en dehors du domaine courant \n";
      continue;
    }
    cuts.Append(value - _DomainStart[k]);
  }
  // An empty list is not passed on, so the interpolator then keeps its setting.
  if (_G1DiscontinuityMode == 1 && !cuts.IsEmpty()) domain.interpolator->SetDiscontinuities(cuts);
}

// Evaluates the domain again once the first pass has fixed its segmentation, with steps derived
// from the segment lengths. Depending on the shape it either re-evaluates at the same parameters
// or marches anew with them imposed. The domain's sets are overwritten, so whatever reads them
// must come after.
void QelMarchingOperatorCx2::RunSecondPass(QuinticRun& run, DomainRun& domain) {
  const int k = domain.k, level = GetVyrLevel();
  const int rule = GetMarchingSwitches().stepEvalRule;
  const double r = _Factory->GetResolution(0);
  QelFrFGeneratingShape* shape = ShapeOf(k);
  QelMarchingInterpol& interpolator = *domain.interpolator;
  QelVyrOutput::GetOut() << (rule == 11 ? "QelMarchingOperatorCx2::GetQuinticResult Second Passage "
                                          "(sans mode precis, shunt par declaratif)\n"
                                        : "QelMarchingOperatorCx2::GetQuinticResult Second "
                                          "Passage (precis)\n");
  const double scale =
      level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? GetTolerance()->GetScale() : 1.0;
  // Shortest distance between consecutive segment ends. The huge start value survives only where
  // there are fewer than two ends.
  double gap = scale * 1e10, previous = 0.0;
  for (int i = 0; i < domain.functionParams.GetNumberOfPoints(); ++i) {
    const double t = domain.functionParams.GetPoint(i)[0];
    if (i > 0) gap = std::min(gap, t - previous);
    previous = t;
  }
  if (_PerDomainSteps) {
    // A gap of 0.4 with refinement factor 2 gives 0.4 * 0.025 / 2 = 0.005, unless ten resolutions
    // are more. The second step is then at least 0.02, and neither falls below ten times the
    // domain's own step.
    const double a = std::max(gap * 0.025 / _RefinementFactor, 10.0 * r);
    _Step1 = std::max(a, 10.0 * _DomainStep1[k]);
    _Step2 = std::max(4.0 * a, 10.0 * _DomainStep2[k]);
  } else {
    // Here the shares are fixed and ignore the refinement factor: a gap of 0.5 gives at least
    // 0.015 and 0.05.
    _Step1 = std::max(10.0 * _BaseStep1, 0.03 * gap);
    _Step2 = std::max(10.0 * _BaseStep2, 0.1 * gap);
  }
  _Evaluator->SetCurrentDomain(k, _Step1, _Step2);
  _SecondPass = true;
  _Evaluator->SetRetryFromDomainStart(true);
  // Rule 11 keeps the fast evaluation for this pass too; any other rule that gets here switches to
  // the precise one.
  if (rule != 11) shape->SetFastEval(0);
  const bool pointInterpolation = shape->IsSectionOptionSet();
  if (pointInterpolation && level >= QelVyrVersionLevel_SweepVaria_PointInterpolation) {
    _Evaluator->SetBorderShift(true);
  }
  if (rule == 11) shape->SetFastEval(1);
  int* kinds = nullptr;
  int count = 0;
  if (shape->GetPointTypes(kinds, count)) {
    interpolator.SetBlockTypes(kinds, nullptr);
    interpolator.SetTypeOneBlocksOnly();
  }
  delete[] kinds;
  // Steps and evaluation mode have just changed, so values cached during the first pass must not
  // serve this one.
  _Evaluator->ResetCache();
  _CurrentSavedEval = &_SavedEvalVaria;
  if (domain.bars[1]) interpolator.SetProgressBar(domain.bars[1]);
  if (!pointInterpolation) {
    interpolator.ReEvaluate(domain.functionParams, domain.interpolation, domain.points,
                            domain.first, domain.second, _RefinementFactor);
  } else {
    QelRawColldouble imposed;
    // The segment ends are copied before the sets are emptied below; in the other order nothing
    // would be left to impose.
    for (int i = 0; i < domain.functionParams.GetNumberOfPoints(); ++i) {
      imposed.Append(domain.functionParams.GetPoint(i)[0]);
    }
    interpolator.SetImposedParameters(imposed);
    if (domain.wellBalanced) {
      domain.wellBalanced->SetCheckMode(1, _RefinementFactor);
      run.evaluationsPerSegment = 2;
    }
    interpolator.SetDiscontinuitySelection(true);
    // The new run starts from empty sets, with the imposed parameters as its only trace of the
    // first pass.
    for (QelMathSetOfPointsND* set : {&domain.params, &domain.points, &domain.interpolation,
                                      &domain.functionParams, &domain.first, &domain.second}) {
      set->RemoveAll();
    }
    interpolator.Run(domain.params, domain.interpolation, domain.points, domain.first,
                     domain.second, &domain.functionParams);
  }
  QelVyrOutput::GetOut() << "QelMarchingOperatorCx2 Interpol Pt NbPatch= "
                         << domain.functionParams.GetNumberOfPoints() - 1 << "\n";
}

void QelMarchingOperatorCx2::SaveDebugGeometry(const DomainRun& domain,
                                               QelList<QelGeometry*>& list) {
  if (!GetMarchingSwitches().saveEval) return;
  const double r = _Factory->GetResolution(0);
  // Each pole gives one polyline through the samples: dimension 12 with stride 4 makes 3 poles, at
  // offsets 0, 4 and 8.
  for (int p = 0; p < _Dimension / _PoleStride; ++p) {
    for (int i = 1; i < domain.points.GetNumberOfPoints(); ++i) {
      const QelMathPoint a = domain.points.GetPoint3D(i - 1, p * _PoleStride);
      const QelMathPoint b = domain.points.GetPoint3D(i, p * _PoleStride);
      // Samples no further apart than the resolution give no line, as it would be degenerate.
      if (a.DistanceTo(b) > r) list.Append(_Factory->CreateLine(a, b));
    }
  }
}

// Cuts the domain's sample vectors into one block a profile form and adds a result entry for each.
// False follows a reported null form; entries added before it stay in the run's result, which the
// caller's failure path takes back.
bool QelMarchingOperatorCx2::AddQuinticMultiForms(QuinticRun& run, DomainRun& domain) {
  const int n = domain.functionParams.GetNumberOfPoints();
  const int formCount = ShapeOf(domain.k)->GetNbOfArcs();
  const bool scaled = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15;
  const QelTolerance* tolerance = GetTolerance();
  int offset = 0;
  for (int f = 0; f < formCount; ++f) {
    const QelFrFNurbsMultiForm* form = domain.forms->GetNurbsMultiForm(f);
    if (!form) {
      QelVyrnull();
      return false;
    }
    // A form of 3 poles at stride 4 takes 12 values, so the next form starts at offset 12. Forms
    // must be visited in the order in which the samples were laid out.
    const int p = form->GetNumberOfCPsByForm(), block = _PoleStride * p;
    std::vector<double> weights;
    const QelMathSetOfPoints poles = SamplePoles(*form, domain.points, n, offset, weights);
    const QelKnotVector knots(*form->GetKnotVector(), 1.0, 0.0,
                              scaled ? tolerance : &QelGetDefaultTolerance());
    auto* multiform = new QelFrFNurbsMultiForm(
        GetSoftwareConfiguration(), poles, form->IsRational() ? 1 : 0, knots, 3, n,
        weights.empty() ? nullptr : weights.data(), tolerance);
    // Each entry gets its own copies, because the domain's sets die with the domain.
    auto* interpolation = new QelMathSetOfPointsND(domain.interpolation);
    auto* functionParams = new QelMathSetOfPointsND(domain.functionParams);
    auto* first = new QelMathSetOfPointsND(block, n);
    auto* second = new QelMathSetOfPointsND(block, n);
    for (int i = 0; i < n; ++i) {
      // Only this form's slice is copied: the point starts at the offset and the target set's
      // dimension gives its length.
      first->AddPoint(domain.first.GetPoint(i) + offset);
      second->AddPoint(domain.second.GetPoint(i) + offset);
    }
    // Without fitting the list is empty and the entry carries a null surface.
    QelSurface* surface = f < static_cast<int>(domain.fitted.size()) ? domain.fitted[f] : nullptr;
    QelFrFMultiFormResult entry(&multiform, &interpolation, &first, &second, &functionParams, 1,
                                &domain.discontinuities, &domain.kinds, surface);
    // The entry is a local wrapper around the new objects. They are not deleted here, since the
    // run's result refers to them from now on.
    run.result->Add(&entry);
    offset += block;
  }
  return true;
}

/// The least step of a domain is a share of its width, whatever the tolerance: where the
/// tolerance is a small share of the model's size (a factory of scale 1e-6 keeps 5e-10 on sweeps
/// tens of units long), the quintics of the least step miss the sections by up to 17 times the
/// tolerance, and the run accepts them all the same. From the level that says so, such a domain
/// is marched again from the same samples with a least step a sixteenth as long, so that the run
/// keeps the tolerance where a shorter step can; a domain that kept it the first time keeps its
/// bits, and one whose second run fails keeps its first. Blends keep their own least step.
void QelMarchingOperatorCx2::MarchAgainPastTolerance(DomainRun& domain) {
  if (_BlendMode || GetVyrLevel() < QelVyrVersionLevel_Sweep_LeastStepShortenedPastTolerance) {
    return;
  }
  constexpr double kShortening = 16.0;
  if (!domain.interpolator->IsLeastStepPastTolerance()) return;
  _Evaluator->ResetCache();
  domain.interpolator->RunAgainWithShorterLeastSteps(
      kShortening, domain.params, domain.interpolation, domain.points, domain.first, domain.second,
      &domain.functionParams);
}

// Takes one domain from its pre-samples to its result entries: steps and evaluator, interpolator,
// first pass, possible second pass, profile forms, optional fitting. A null form ends the whole
// run by exception, and the domain object cleans up on the way out.
void QelMarchingOperatorCx2::MarchDomain(QuinticRun& run, int k) {
  const int level = GetVyrLevel(), n = _NbDomains;
  const double r = _Factory->GetResolution(0);
  DomainRun domain(k, std::max(_Dimension, 1));
  if (_ProgressBar) {
    // With 4 domains and a variable section, domain 1 gets 25 to 37.5 for the first pass and 37.5
    // to 50 for the second.
    const double s = (_VariableSection ? 50.0 : 100.0) / n, from = 100.0 * k / n;
    domain.bars[0] = _ProgressBar->CreateChild(from, from + s);
    if (_VariableSection) domain.bars[1] = _ProgressBar->CreateChild(from + s, from + 2.0 * s);
  }
  _CurrentDomain = k;
  QelFrFGeneratingShape* shape = ShapeOf(k);
  QelVyrOutput::GetOut() << "QelMarchingOperator :: Traitement de la surface " << k + 1 << " / "
                         << n << "\n";
  TakeDomainSteps(k);
  // The domain before may have left the evaluator in second-pass state, so the pass flag, steps,
  // retry and border shift are set back. The shift stays on under the mode hint, for which
  // GetQuinticResult turned it on.
  _SecondPass = false;
  _Evaluator->SetCurrentDomain(k, _Step1, _Step2);
  _Evaluator->SetRetryFromDomainStart(false);
  if (!_EvaluatorModeHint) _Evaluator->SetBorderShift(false);
  // Must precede ConfigureInterpolator, which passes the gap on as the minimal length. A second
  // step of 0.001 makes it at least 0.02.
  if (_VariableSection) _MinGap = std::max(20.0 * _Step2, _MinGap);
  if (_EvaluatorModeHint) {
    _BaseStep1 *= 10.0;
    _BaseStep2 *= 10.0;
    run.evaluationsPerSegment = 9;
  }
  domain.range[1] = _DomainEnd[k] - _DomainStart[k];
  // The interpolators take the tolerance squared: 0.01 is passed as 0.0001.
  const double squared = _InterpolTolerance * _InterpolTolerance;
  if (level < QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
    auto legacy = std::make_unique<QelMarchingInterpolLegacy>(
        GetSoftwareConfiguration(), _Dimension, _Evaluator.get(), domain.range, *GetTolerance(),
        squared, 0.1);
    domain.legacy = legacy.get();
    domain.interpolator = std::move(legacy);
  } else {
    auto balanced = std::make_unique<QelMarchingInterpolWellBalanced>(
        GetSoftwareConfiguration(), _Dimension, _Evaluator.get(), domain.range, *GetTolerance(),
        squared, 0.1);
    domain.wellBalanced = balanced.get();
    domain.interpolator = std::move(balanced);
  }
  ConfigureInterpolator(run, domain);
  // Works on copies: the passes rewrite the domain's sets, while the operator's pre-sample
  // parameters remain as they were.
  domain.params = *_DomainParams[k];
  domain.points = *run.prePoints[k];
  const int rule = GetMarchingSwitches().stepEvalRule;
  if (_VariableSection) {
    // The first pass uses the fast evaluation except under rule 2. Rules 1 to 9 have no second
    // pass, so what this run yields is final.
    shape->SetFastEval(rule != 2 ? 1 : 0);
    _Evaluator->ResetCache();
    domain.interpolator->SetDiscontinuitySelection(false);
    _CurrentSavedEval = &_SavedEval;
  }
  domain.interpolator->Run(domain.params, domain.interpolation, domain.points, domain.first,
                           domain.second, &domain.functionParams);
  // A run past the tolerance is told to the front ends even where a shorter least step mends it:
  // some of them measure such a result against the exact shape.
  if (domain.interpolator->IsLeastStepPastTolerance()) _LeastStepPastTolerance = true;
  MarchAgainPastTolerance(domain);
  SaveDebugGeometry(domain, _SavedEval);
  if (domain.interpolator->GetMarchingDiagnostic() == 4) {
    QelVyrOutput::GetOut() << " QelMarchingOperatorCx2::GetQuinticResult MinArcMin # "
                           << _MinGap / GetTolerance()->GetScale() << "\n";
    if (_MinGap >= 10000.0 * r) _PatchMinReached = true;
  }
  if (domain.interpolator->IsLeastStepPastTolerance()) _LeastStepPastTolerance = true;
  if (_VariableSection && (rule == 0 || rule >= 10)) RunSecondPass(run, domain);
  // After a second pass the current list is the one RunSecondPass chose, which keeps its lines
  // apart from those of the first.
  SaveDebugGeometry(domain, *_CurrentSavedEval);
  // Built only now because the second pass may have changed the samples.
  domain.forms.reset(BuildProfileForms(
      k, level >= QelVyrVersionLevel_SweepVaria_ExactEvalOnWB && _VariableSection));
  if (!domain.forms) throw ReportedNullFault{};
  const int formCount = shape->GetNbOfArcs();
  std::vector<QelFrFNurbsMultiForm*> forms(formCount);
  for (int f = 0; f < formCount; ++f) forms[f] = domain.forms->GetNurbsMultiForm(f);
  if (_PostFitting) {
    domain.fitted =
        RunFittingOnFirstSegmentation(_DomainTable[k], forms.data(), domain.interpolation,
                                      domain.points, domain.first, domain.second);
    // Registered before anything else can fail, so that a later null fault still removes them from
    // the factory.
    run.surfaces.insert(run.surfaces.end(), domain.fitted.begin(), domain.fitted.end());
  }
  // Has to come before the entries are added, as each one receives these lists. The legacy
  // interpolator leaves them empty.
  if (domain.wellBalanced) {
    domain.wellBalanced->GetDiscontinuitySegments(domain.discontinuities, domain.kinds);
  }
  if (!AddQuinticMultiForms(run, domain)) throw ReportedNullFault{};
  // n function parameters bound n - 1 segments.
  run.segments += domain.functionParams.GetNumberOfPoints() - 1;
  if (_ProgressBar) _ProgressBar->SetProgress(k, n);
}

// Returns a result the caller owns, or null after a reported null fault. Exceptions other than
// that fault pass through, and the run object still takes back what was made.
QelFrFMultiFormResult* QelMarchingOperatorCx2::GetQuinticResult() {
  if (!_Factory || !_Evaluator || !GetTolerance()) {
    QelVyrnull();
    return nullptr;
  }
  InitDomains();
  if (_VariableSection) {
    for (int k = 0; k < _NbDomains; ++k) ShapeOf(k)->SetFastEval(1);
  }
  if (_EvaluatorModeHint) _Evaluator->SetBorderShift(true);
  QuinticRun run(_Factory);
  std::vector<QelMathSetOfPointsND*> pointArray, paramArray;
  for (int k = 0; k < _NbDomains; ++k) {
    // The dimension is kept at 1 or more. The raw arrays filled below only view these sets, and
    // stay valid as the vectors grow because the sets themselves do not move.
    run.prePoints.push_back(std::make_unique<QelMathSetOfPointsND>(std::max(_Dimension, 1), 50));
    _DomainParams.push_back(std::make_unique<QelMathSetOfPointsND>(1, 50));
    pointArray.push_back(run.prePoints.back().get());
    paramArray.push_back(_DomainParams.back().get());
  }
  {
    // A failed pre-sampling leaves no sets behind.
    QelScopeExit dropSets([&] { _DomainParams.clear(); });
    ComputeSamples(pointArray.data(), paramArray.data());
    // Once sampling has succeeded the parameter sets stay with the operator, where MarchDomain
    // reads them.
    dropSets.Dismiss();
  }
  run.result = std::make_unique<QelFrFMultiFormResult>();
  SelectDomains(run);
  try {
    for (int k = 0; k < _NbDomains; ++k) {
      // A skipped domain adds no entry, so positions in the result do not correspond to domain
      // indices when some flags are 0.
      if (_DomainsToCompute[k + 1] != 0) MarchDomain(run, k);
    }
  } catch (const ReportedNullFault&) {
    return nullptr;
  }
  const int evaluations = QelFrFShapeEvaluator::GetNbShapeEvaluations();
  // With 10 segments, 20 evaluations each and 2 domains, 10 * 23 + 6 = 236 are expected. The test
  // on the quotient below covers a run without domains.
  const double expected = run.segments * (run.evaluationsPerSegment + 3.0) + 3.0 * _NbDomains;
  QelVyrOutput::GetOut() << "QelMarchingOperatorCx2::GetQuinticResult"
                         << " NbEval=" << evaluations << " NbSeg=" << run.segments
                         << " InterpolationPerformance "
                         << (expected > 0.0 ? evaluations / expected : 0.0) << "\n";
  run.surfaces.clear();
  // Releasing the pointer marks success: the run's destructor then finds no result and leaves the
  // factory's objects alone.
  return run.result.release();
}

}  // namespace galvorn
